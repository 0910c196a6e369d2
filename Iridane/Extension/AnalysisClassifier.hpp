#pragma once
// The one place that decides how the analysis host judges a text: everything else in the host
// only sees a ToxicityClassifier.

#include "Sources/Services/Lexicon.hpp"
#include "Sources/Services/ToxicityClassifier.hpp"

#include <memory>

namespace iridane {

// The classifier the analysis host answers with: the detection pipeline over the shipped lexicon
// and the user's own expressions (`userLexicon`, possibly empty) together, with the shipped
// context rules.
std::unique_ptr<ToxicityClassifier> makeAnalysisClassifier(const Lexicon& userLexicon);

}  // namespace iridane
