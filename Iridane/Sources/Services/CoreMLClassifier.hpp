#pragma once
// Scores a text with a supervised fastText model whose labels are the fifteen category texts
// and "neutre": the model reads the whole text, so it catches what a word list cannot.

#include "ToxicityClassifier.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fasttext {
class FastText;
}

namespace iridane {

class CoreMLClassifier final : public ToxicityClassifier {
 public:
  // Labels below this probability give no detection. 0.3 keeps a label that is a clear
  // runner-up (at most three labels can reach it) while dropping the long tail of a
  // sixteen-way softmax; between it and the mask threshold a detection is reported but
  // not acted on.
  static constexpr double kFloor = 0.3;
  // Highest score the model alone may give: enough to mask (0.5), never enough to block an
  // author automatically (0.85); only explicit words from the lexicon do that.
  static constexpr double kCeiling = 0.8;
  static constexpr std::size_t kMaximumCharacters = 1000;
  static constexpr int kHypotheses = 4;

  // Loads the model; nothing when the file is missing, truncated or not a fastText
  // supervised model.
  static std::unique_ptr<CoreMLClassifier> init(const std::filesystem::path& model);

  // The user's model: $XDG_DATA_HOME/Iridane/modele.ftz when it exists.
  static std::optional<std::filesystem::path> userModelPath();

  ~CoreMLClassifier() override;

  std::vector<Detection> analyze(std::string_view text) const override;

  // The model's best labels for a text (without "__label__"), most probable first.
  std::vector<std::pair<double, std::string>> labelHypotheses(std::string_view text, int count) const;

  // How label hypotheses become detections; exposed so that its rules can be checked exactly.
  static std::vector<Detection> detections(const std::vector<std::pair<double, std::string>>& hypotheses,
                                           double floor = kFloor, double ceiling = kCeiling);

  // The first `count` user-perceived characters of a text (all of it when shorter).
  static std::string prefix(std::string_view text, std::size_t count);

 private:
  explicit CoreMLClassifier(std::unique_ptr<fasttext::FastText> model);

  std::unique_ptr<fasttext::FastText> model_;
  mutable std::mutex lock_;  // one prediction at a time
};

// Checks that a file is a complete fastText model, walking its sizes against the file's length,
// before fastText itself reads it (fastText trusts every size it reads).
bool isCompleteFastTextModel(const std::filesystem::path& path);

}  // namespace iridane
