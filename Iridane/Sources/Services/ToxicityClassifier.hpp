#pragma once
// What every classifier offers: detections for a text, sorted by score, at most one per
// category. Classifiers never fail; nothing found is an empty list. analyze() may be called
// from many threads at once.

#include "Sources/Models/Models.hpp"

#include <string_view>
#include <vector>

namespace iridane {

class ToxicityClassifier {
 public:
  virtual ~ToxicityClassifier() = default;
  virtual std::vector<Detection> analyze(std::string_view text) const = 0;
};

}  // namespace iridane
