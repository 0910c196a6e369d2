#pragma once
// The analysis host's messages: batches of texts judged by the engine, and the popup's reads and
// writes of the shared files and of the user's own expressions. One method per message type;
// every reply echoes the request's "id" and carries "ok", with a French "error" on failure.

#include "Platform/ExtensionContext.hpp"
#include "Sources/Services/Lexicon.hpp"
#include "Sources/Services/ToxicityClassifier.hpp"
#include "UserLexicon.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string_view>

namespace iridane {

class AnalysisHandler {
 public:
  using ClassifierFactory = std::function<std::unique_ptr<ToxicityClassifier>(const Lexicon& userLexicon)>;

  static constexpr std::string_view kUnknownMessage = "message inconnu";
  // A batch holds at most this many texts; each is judged on at most its first 5,000 UTF-16
  // units, as the page scripts cut them.
  static constexpr std::size_t kMaximumBatch = 500;
  static constexpr std::size_t kMaximumTextUnits = 5000;
  static constexpr std::int64_t kDefaultJournalLimit = 100;
  static constexpr std::int64_t kDefaultStatsDays = 30;
  static constexpr std::int64_t kMaximumStatsDays = 366;

  // `factory` builds the classifier from the user's lexicon, again whenever that file changes.
  explicit AnalysisHandler(ClassifierFactory factory);

  // Answers the context's message and completes the request before returning.
  void beginRequest(ExtensionContext& context);

  // The reply to one message, "id" included.
  nlohmann::json handle(const nlohmann::json& message);

 private:
  nlohmann::json dispatch(const nlohmann::json& message);
  nlohmann::json analyze(const nlohmann::json& message);
  nlohmann::json getSettings();
  nlohmann::json setWebSettings(const nlohmann::json& message);
  nlohmann::json setYouTubeSettings(const nlohmann::json& message);
  nlohmann::json channels();
  nlohmann::json unblockChannel(const nlohmann::json& message);
  nlohmann::json journal(const nlohmann::json& message);
  nlohmann::json stats(const nlohmann::json& message);
  nlohmann::json expressions();
  nlohmann::json addExpression(const nlohmann::json& message);
  nlohmann::json removeExpression(const nlohmann::json& message);

  // The classifier for the user's lexicon as it is on disk now.
  const ToxicityClassifier& classifier();

  ClassifierFactory factory_;
  std::unique_ptr<ToxicityClassifier> classifier_;
  std::optional<UserLexicon::Stamp> classifierStamp_;
};

}  // namespace iridane
