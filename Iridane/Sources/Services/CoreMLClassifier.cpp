/*
 * Wraps a supervised fastText model as a toxicity classifier. Before fastText loads a file,
 * ModelReader walks its whole binary layout against the byte count, so init gives nothing for a
 * truncated or foreign file. analyze cuts the text to kMaximumCharacters and asks labelHypotheses
 * for kHypotheses labels under the mutex. detections then drops the neutral label, labels below
 * the floor and unknown categories, caps scores at the ceiling and sorts them highest first.
 */
#include "CoreMLClassifier.hpp"

#include "Platform/FileManager.hpp"
#include "Platform/UnicodeText.hpp"

#include <fasttext/fasttext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace iridane {

namespace {

constexpr std::string_view kLabelPrefix = "__label__";
constexpr std::string_view kNeutral = "neutre";

// Reads the binary layout of a fastText model (format version 11 or 12) without trusting it.
class ModelReader {
 public:
  explicit ModelReader(std::string bytes) : bytes_(std::move(bytes)) {}

  // Reads, in order: the header, twelve integer arguments and a double, the dictionary entries,
  // the pruned entries (8 bytes each), the input matrix and the output matrix. The file passes
  // only if every read fits and the last one ends exactly at the final byte, so trailing bytes
  // fail as well.
  bool valid() {
    std::int32_t magic = 0, version = 0;
    if (!read(magic) || !read(version) || magic != 793712314 || version < 11 || version > 12) return false;
    std::int32_t args[12];
    double sampling = 0;
    for (auto& value : args) {
      if (!read(value)) return false;
    }
    if (!read(sampling)) return false;
    const std::int32_t dim = args[0];
    const std::int32_t model = args[7];
    if (dim <= 0 || dim > 100000 || model != 3 /* supervised */) return false;

    std::int32_t size = 0, words = 0, labels = 0;
    std::int64_t tokens = 0, pruned = 0;
    if (!read(size) || !read(words) || !read(labels) || !read(tokens) || !read(pruned)) return false;
    // words plus labels must equal size, and a model with no label fails.
    if (size < 0 || words < 0 || labels <= 0 || words + labels != size || pruned < -1 || size > 30000000) return false;
    for (std::int32_t i = 0; i < size; ++i) {
      const auto end = bytes_.find('\0', position_);
      if (end == std::string::npos) return false;
      position_ = end + 1;
      std::int64_t count = 0;
      std::int8_t type = 0;
      // Each dictionary entry is a NUL-terminated word, a 64-bit count and a type byte that must
      // be 0 or 1.
      if (!read(count) || !read(type) || (type != 0 && type != 1)) return false;
    }
    if (pruned > 0 && !skip(static_cast<std::uint64_t>(pruned) * 8)) return false;

    bool quantInput = false;
    if (!read(quantInput) || !matrix(quantInput, dim)) return false;
    bool quantOutput = false;
    // The output matrix is read as quantized only if the input was quantized too; after a dense
    // input, it is read as dense whatever its flag says.
    if (!read(quantOutput) || !matrix(quantInput && quantOutput, dim)) return false;
    return position_ == bytes_.size();
  }

 private:
  template <typename T>
  bool read(T& value) {
    // The check compares the remaining length rather than position_ plus the size, and position_
    // never passes bytes_.size().
    if (bytes_.size() - position_ < sizeof value) return false;
    std::memcpy(&value, bytes_.data() + position_, sizeof value);
    position_ += sizeof value;
    return true;
  }
  bool read(bool& value) {
    std::uint8_t byte = 0;
    // A flag byte other than 0 or 1 is rejected.
    if (!read(byte) || byte > 1) return false;
    value = byte == 1;
    return true;
  }
  bool skip(std::uint64_t count) {
    if (bytes_.size() - position_ < count) return false;
    position_ += count;
    return true;
  }

  bool dense() {
    std::int64_t rows = 0, columns = 0;
    if (!read(rows) || !read(columns) || rows < 0 || columns <= 0 || columns > 100000) return false;
    // Each entry is a 4-byte float, so 1000 rows of 100 columns skip 400000 bytes; rows is first
    // checked against the byte count.
    return rows <= static_cast<std::int64_t>(bytes_.size()) && skip(static_cast<std::uint64_t>(rows * columns) * 4);
  }

  // Reads the four sizes, compares dim with expectedDim only when expectedDim is positive, then
  // skips dim × 256 floats: dim 100 skips 102400 bytes.
  bool productQuantizer(std::int32_t expectedDim) {
    std::int32_t dim = 0, subquantizers = 0, subDim = 0, lastSubDim = 0;
    if (!read(dim) || !read(subquantizers) || !read(subDim) || !read(lastSubDim)) return false;
    if (dim <= 0 || subDim <= 0 || subquantizers <= 0 || lastSubDim <= 0 || (expectedDim > 0 && dim != expectedDim)) {
      return false;
    }
    return skip(static_cast<std::uint64_t>(dim) * 256 * 4);  // the centroids
  }

  bool matrix(bool quantized, std::int32_t dim) {
    if (!quantized) return dense();
    bool normalized = false;
    std::int64_t rows = 0, columns = 0;
    std::int32_t codes = 0;
    if (!read(normalized) || !read(rows) || !read(columns) || !read(codes)) return false;
    // columns must equal the model's dimension; codes is a byte count that is skipped as it
    // stands.
    if (rows < 0 || columns != dim || codes < 0 || !skip(static_cast<std::uint64_t>(codes))) return false;
    if (!productQuantizer(dim)) return false;
    // A normalized matrix also carries one byte per row and a second quantizer of dimension 1.
    if (normalized && (!skip(static_cast<std::uint64_t>(rows)) || !productQuantizer(1))) return false;
    return true;
  }

  std::string bytes_;
  std::size_t position_ = 0;
};

// Rounds to a whole percentage: 0.456 gives "46".
std::string percent(double probability) {
  return std::to_string(static_cast<long long>(std::round(probability * 100.0)));
}

}  // namespace

bool isCompleteFastTextModel(const std::filesystem::path& path) {
  auto bytes = FileManager::readFile(path);
  // A file that cannot be read counts as incomplete.
  return bytes && ModelReader(std::move(*bytes)).valid();
}

CoreMLClassifier::CoreMLClassifier(std::unique_ptr<fasttext::FastText> model) : model_(std::move(model)) {}
CoreMLClassifier::~CoreMLClassifier() = default;

std::unique_ptr<CoreMLClassifier> CoreMLClassifier::init(const std::filesystem::path& model) {
  if (!isCompleteFastTextModel(model)) return nullptr;
  try {
    auto fastText = std::make_unique<fasttext::FastText>();
    fastText->loadModel(model.string());
    // Errors raised by fastText's own loader are caught below, so init gives nothing instead of
    // throwing.
    return std::unique_ptr<CoreMLClassifier>(new CoreMLClassifier(std::move(fastText)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<std::filesystem::path> CoreMLClassifier::userModelPath() {
  const auto support = FileManager::current().applicationSupportDirectory();
  if (!support) return std::nullopt;
  auto path = *support / "Iridane" / "modele.ftz";
  std::error_code error;
  // An error from the file system counts as no file.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

std::string CoreMLClassifier::prefix(std::string_view text, std::size_t count) {
  return UnicodeText::prefix(text, count);
}

std::vector<std::pair<double, std::string>> CoreMLClassifier::labelHypotheses(std::string_view text, int count) const {
  // fastText reads one line of white-space separated words.
  std::string line(text);
  // A vertical break would end fastText's line early, so each one becomes a space and a single
  // newline ends the line.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }, ' ');
  line.push_back('\n');
  std::istringstream input(line);
  std::vector<std::pair<fasttext::real, std::string>> predictions;
  {
    std::lock_guard lock(lock_);
    // A threshold of 0.0 keeps up to count labels whatever their probability; only this call is
    // held under the lock.
    model_->predictLine(input, predictions, count, 0.0);
  }
  std::vector<std::pair<double, std::string>> result;
  result.reserve(predictions.size());
  for (auto& [probability, label] : predictions) {
    // Labels without the prefix are kept as they are.
    std::string name = label.starts_with(kLabelPrefix) ? label.substr(kLabelPrefix.size()) : label;
    result.emplace_back(static_cast<double>(probability), std::move(name));
  }
  return result;
}

std::vector<Detection> CoreMLClassifier::detections(const std::vector<std::pair<double, std::string>>& hypotheses,
                                                    double floor, double ceiling) {
  std::vector<Detection> result;
  for (const auto& [probability, label] : hypotheses) {
    // The neutral label never becomes a detection, even when it is the most probable.
    if (label == kNeutral) continue;
    if (!(probability >= floor)) continue;  // also skips a probability that is not a number
    const auto category = categoryFromString(label);
    if (!category) continue;
    // The score is capped but the reason shows the raw probability: 0.92 gives score 0.8 and "92
    // %".
    result.push_back(Detection{*category, std::min(probability, ceiling),
                               "analyse du sens par le modèle, probabilité " + percent(probability) + " %"});
  }
  // The sort is stable, so labels with equal scores, as several capped at the ceiling can be, keep
  // the model's order.
  std::stable_sort(result.begin(), result.end(),
                   [](const Detection& a, const Detection& b) { return a.score > b.score; });
  return result;
}

std::vector<Detection> CoreMLClassifier::analyze(std::string_view text) const {
  // The prefix counts user-perceived characters, so the cut never splits one.
  return detections(labelHypotheses(prefix(text, kMaximumCharacters), kHypotheses));
}

}  // namespace iridane
