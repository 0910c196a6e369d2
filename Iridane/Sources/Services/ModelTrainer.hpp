#pragma once
// Trains the model classifier's fastText model from a labelled corpus: one text per line,
// preceded by fastText's "__label__<label>" prefixes, labels limited to the fifteen category
// texts and "neutre". Every tenth line is held out and used to report precision and recall.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace iridane {

struct TrainingOptions {
  int dimension = 50;
  int epochs = 25;
  double learningRate = 0.5;
  int wordNgrams = 2;
  int minCharNgram = 2;  // sub-word pieces make leet and misspelt words look alike
  int maxCharNgram = 5;
  int buckets = 200000;
  int threads = 0;  // 0: one per core
  bool quantize = true;
  std::size_t cutoff = 50000;  // rows kept by quantisation: what keeps the file to a few MB
  // Called now and then with the share of the training done, from 0 to 1.
  std::function<void(double)> progress;
};

struct LabelScore {
  std::string label;
  int heldOut = 0;    // held-out texts with this label
  int predicted = 0;  // held-out texts the model gave this label
  int correct = 0;
  double precision() const { return predicted ? static_cast<double>(correct) / predicted : 0.0; }
  double recall() const { return heldOut ? static_cast<double>(correct) / heldOut : 0.0; }
};

struct TrainingReport {
  std::size_t trainingTexts = 0;
  std::size_t heldOutTexts = 0;
  std::vector<LabelScore> labels;  // every label of the corpus, in the categories' order
  std::uintmax_t modelBytes = 0;
};

// A corpus or training failure, with a French description for the user.
class TrainingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TrainingReport trainModel(const std::filesystem::path& corpus, const std::filesystem::path& output,
                          const TrainingOptions& options = {});

}  // namespace iridane
