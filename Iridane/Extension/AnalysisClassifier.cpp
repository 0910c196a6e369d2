#include "AnalysisClassifier.hpp"

#include "Sources/Services/ContextRules.hpp"
#include "Sources/Services/DetectionPipeline.hpp"

namespace iridane {

std::unique_ptr<ToxicityClassifier> makeAnalysisClassifier(const Lexicon& userLexicon) {
  // One lexicon, shipped entries first: on equal weights within a category the shipped entry
  // names the trigger, and the user's mitigators lower scores like the shipped ones. The
  // pipeline reads it over the written and the undisguised text, with the shipped context rules.
  Lexicon merged = Lexicon::shipped();
  merged.entries.insert(merged.entries.end(), userLexicon.entries.begin(), userLexicon.entries.end());
  merged.mitigators.insert(merged.mitigators.end(), userLexicon.mitigators.begin(), userLexicon.mitigators.end());
  return std::make_unique<DetectionPipeline>(merged, ContextRules::shipped());
}

}  // namespace iridane
