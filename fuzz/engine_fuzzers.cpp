// libFuzzer targets for the engine's text handling; one of them is chosen at build time by
// IRIDANE_FUZZ_TARGET: normalize, lexicon (decoding a lexicon and building a classifier from
// it) or analyze (the shipped lexicon on arbitrary text).

#include "Sources/Services/LexiconClassifier.hpp"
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
#else
  static const LexiconClassifier classifier(Lexicon::shipped());
  (void)classifier.analyze(text);
#endif
  return 0;
}
