// libFuzzer targets for the engine's handling of outside text; one of them is chosen at build
// time by IRIDANE_FUZZ_TARGET: normalize, lexicon (decoding a lexicon and building a classifier
// from it), analyze (the shipped lexicon on arbitrary text), research (finding and decoding the
// record in a model's answer), bluesky (reading a server's answers) or pipeline (the whole
// detection pipeline, with its disguise undoing and context rules, on arbitrary text).

#include "Sources/Services/BlueskyMapping.hpp"
#include "Sources/Services/DetectionPipeline.hpp"
#include "Sources/Services/LexiconClassifier.hpp"
#include "Sources/Services/ResearchResults.hpp"
#include "Sources/Services/ResearchService.hpp"
#include "Sources/Services/TextNormalizer.hpp"

#include <cstdint>
#include <string_view>

using namespace iridane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
#if IRIDANE_FUZZ_TARGET == 1
  const std::string normalized = TextNormalizer::normalize(text);
  // Normalising is idempotent only up to separators, but it must always give valid UTF-8.
  (void)TextNormalizer::normalize(normalized);
#elif IRIDANE_FUZZ_TARGET == 2
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  try {
    const LexiconClassifier classifier(decodeLexicon(document));
    (void)classifier.analyze("Sale c.o.n.n.a.r.d, je vais te tuer 😡 aaaaaaaaaaaaaaaaaaaaaaaa 222222222222");
  } catch (const DecodingError&) {
  }
#elif IRIDANE_FUZZ_TARGET == 3
  static const LexiconClassifier classifier(Lexicon::shipped());
  (void)classifier.analyze(text);
#elif IRIDANE_FUZZ_TARGET == 4
  (void)ResearchService::matches(std::string(text), {"exemple.fr/a", "https://www.exemple.fr/b?x#y"});
  for (const auto& candidate : ResearchService::jsonObjects(text)) {
    const auto object = nlohmann::json::parse(candidate, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) continue;
    (void)nlohmann::json(decodeVerificationResult(object)).dump();
    (void)nlohmann::json(decodeDiscoveryResult(object)).dump();
  }
#elif IRIDANE_FUZZ_TARGET == 6
  (void)DetectionPipeline::shipped().analyze(text);
  (void)DetectionPipeline::shipped().undisguised(text);
#else
  const auto answer = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) return 0;
  try {
    (void)BlueskyMapping::readTimeline(answer);
  } catch (const DecodingError&) {
  }
  try {
    (void)BlueskyMapping::readNotifications(answer);
  } catch (const DecodingError&) {
  }
  try {
    (void)BlueskyMapping::readProfiles(answer);
  } catch (const DecodingError&) {
  }
#endif
  return 0;
}
