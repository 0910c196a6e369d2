/*
 * Decodes the model's JSON answer into the verification and discovery records, and writes those
 * records back as JSON. Each decoder first requires an object. It reads every field through the
 * LenientJson readers by way of member(), fills in defaults, and throws when the element's key
 * field is empty. recordList catches that throw, so one bad element drops out while its siblings
 * stay. to_json always writes the plain fields, writes the optional ones only when set, and uses
 * the same keys the decoders read.
 */
#include "ResearchResults.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace iridane {

using nlohmann::json;

namespace {

// An absent key and an explicit JSON null both give nullptr, so the readers treat a null field as
// missing and the caller's default applies.
const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Goes through ICU with the root locale so accented capitals fold as well, e.g. "YouTube" gives
// "youtube" and "Élevé" gives "élevé", with no language-specific rule applied.
std::string lowerCase(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

void requireObject(const json& value) {
  if (!value.is_object()) throw std::invalid_argument("objet attendu");
}

// Every element that decodes, in order; the others are skipped.
template <typename Decode>
auto recordList(const json* value, Decode decode) {
  // The element type is whatever `decode` returns; decltype does not evaluate the call on the
  // empty json.
  std::vector<decltype(decode(json()))> result;
  // A missing, null or non-array value gives an empty list rather than an error.
  if (value == nullptr || !value->is_array()) return result;
  for (const auto& element : *value) {
    // Catches std::invalid_argument from the decoders' rejection tests as well as nlohmann's own
    // exceptions, so only the failing element is lost.
    try {
      result.push_back(decode(element));
    } catch (const std::exception&) {
    }
  }
  return result;
}

// An empty optional writes no key at all rather than null; member() reads both the same way, so
// the value decodes back as empty.
template <typename T>
void putOptional(json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

}  // namespace

namespace LenientJson {

// Examples: 42 gives "42", 3.0 gives "3", 2.5 gives "2.5". Booleans, arrays and objects give
// nothing.
std::optional<std::string> text(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number_integer()) {
    return value->is_number_unsigned() ? std::to_string(value->get<std::uint64_t>())
                                       : std::to_string(value->get<std::int64_t>());
  }
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // The bound keeps the cast inside the range of std::int64_t. A larger whole number such as
    // 1e19 falls through to to_chars and gives "1e+19".
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18) {
      return std::to_string(static_cast<std::int64_t>(number));
    }
    // Enough room for the shortest round-trip form of any double.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
  }
  return std::nullopt;
}

// All or nothing: ["a", 1] gives an empty list, not {"a"}. A lone number 5 gives {"5"}, and an
// empty string gives {}.
std::vector<std::string> textList(const json* value) {
  if (value != nullptr && value->is_array()) {
    std::vector<std::string> list;
    for (const auto& element : *value) {
      if (!element.is_string()) return {};
      list.push_back(element.get<std::string>());
    }
    return list;
  }
  if (auto single = text(value); single && !single->empty()) return {*single};
  return {};
}

// Numbers pass through text() first, so 1 and 1.0 both read as "1" (true) and 0 reads as false.
// "non" is false, and an array or object gives nothing.
std::optional<bool> flag(const json* value) {
  if (value != nullptr && value->is_boolean()) return value->get<bool>();
  const auto written = text(value);
  if (!written) return std::nullopt;
  const std::string lower = lowerCase(*written);
  return lower == "true" || lower == "oui" || lower == "yes" || lower == "1";
}

}  // namespace LenientJson

using LenientJson::flag;
using LenientJson::text;
using LenientJson::textList;

// The default "autre" is applied before lower-casing. An account without an identifiant throws and
// is dropped by recordList.
VerificationResult::Account decodeAccount(const json& value) {
  requireObject(value);
  VerificationResult::Account account;
  account.plateforme = lowerCase(text(member(value, "plateforme")).value_or("autre"));
  account.identifiant = text(member(value, "identifiant")).value_or("");
  account.officiel = flag(member(value, "officiel"));
  account.sourceUrl = text(member(value, "source_url"));
  if (account.identifiant.empty()) throw std::invalid_argument("compte vide");
  return account;
}

// The summary is the rejection test: a fact with no resume throws "fait vide".
VerificationResult::FoundFact decodeFoundFact(const json& value) {
  requireObject(value);
  VerificationResult::FoundFact fact;
  fact.type = text(member(value, "type")).value_or("declarationPublique");
  fact.resume = text(member(value, "resume")).value_or("");
  fact.date = text(member(value, "date"));
  fact.juridiction = text(member(value, "juridiction"));
  fact.sourceUrl = text(member(value, "source_url"));
  fact.sourceTitre = text(member(value, "source_titre"));
  fact.sourceVerifiee = flag(member(value, "sourceVerifiee"));
  if (fact.resume.empty()) throw std::invalid_argument("fait vide");
  return fact;
}

VerificationResult decodeVerificationResult(const json& value) {
  requireObject(value);
  VerificationResult result;
  result.refus = text(member(value, "refus"));
  // An empty refusal counts as no refusal, so `refus` is either absent or non-empty text.
  if (result.refus && result.refus->empty()) result.refus.reset();
  result.nom = text(member(value, "nom"));
  result.description = text(member(value, "description"));
  result.bio = text(member(value, "bio"));
  result.homonymesPossibles = flag(member(value, "homonymes_possibles"));
  result.comptes = recordList(member(value, "comptes"), decodeAccount);
  result.faits = recordList(member(value, "faits"), decodeFoundFact);
  // The confidence level is lower-cased only when present; otherwise it stays empty.
  if (auto level = text(member(value, "niveau_confiance"))) result.niveauConfiance = lowerCase(*level);
  result.avertissements = textList(member(value, "avertissements"));
  return result;
}

// Either name field is enough: nom falls back to identifiant, and identifiant then falls back to
// nom. For example, {"identifiant": "@x"} gives nom "@x" and identifiant "@x". The order of the
// two reads matters.
DiscoveryResult::Item decodeItem(const json& value) {
  requireObject(value);
  DiscoveryResult::Item item;
  item.nom = text(member(value, "nom")).value_or(text(member(value, "identifiant")).value_or(""));
  item.plateforme = lowerCase(text(member(value, "plateforme")).value_or("autre"));
  item.identifiant = text(member(value, "identifiant")).value_or(item.nom);
  item.motifCite = text(member(value, "motif_cite")).value_or("motif non précisé");
  if (item.nom.empty()) throw std::invalid_argument("élément vide");
  return item;
}

// titre falls back to url, so the url has to be read first. The empty-url test comes last and
// throws "liste sans source".
DiscoveryResult::SourceList decodeSourceList(const json& value) {
  requireObject(value);
  DiscoveryResult::SourceList list;
  list.url = text(member(value, "url")).value_or("");
  list.titre = text(member(value, "titre")).value_or(list.url);
  list.auteur = text(member(value, "auteur")).value_or("auteur non précisé");
  list.typeAuteur = text(member(value, "type_auteur")).value_or("source");
  list.date = text(member(value, "date"));
  list.resume = text(member(value, "resume")).value_or("");
  list.elements = recordList(member(value, "elements"), decodeItem);
  list.sourceVerifiee = flag(member(value, "sourceVerifiee"));
  if (list.url.empty()) throw std::invalid_argument("liste sans source");
  return list;
}

DiscoveryResult decodeDiscoveryResult(const json& value) {
  requireObject(value);
  DiscoveryResult result;
  result.refus = text(member(value, "refus"));
  if (result.refus && result.refus->empty()) result.refus.reset();
  result.listes = recordList(member(value, "listes"), decodeSourceList);
  result.avertissements = textList(member(value, "avertissements"));
  return result;
}

// These overloads sit in the records' namespace, so nlohmann finds them through argument-dependent
// lookup when it converts the vectors below.
void to_json(json& out, const VerificationResult::Account& value) {
  out = {{"plateforme", value.plateforme}, {"identifiant", value.identifiant}};
  putOptional(out, "officiel", value.officiel);
  putOptional(out, "source_url", value.sourceUrl);
}

void to_json(json& out, const VerificationResult::FoundFact& value) {
  out = {{"type", value.type}, {"resume", value.resume}};
  putOptional(out, "date", value.date);
  putOptional(out, "juridiction", value.juridiction);
  putOptional(out, "source_url", value.sourceUrl);
  putOptional(out, "source_titre", value.sourceTitre);
  putOptional(out, "sourceVerifiee", value.sourceVerifiee);
}

void to_json(json& out, const VerificationResult& value) {
  // The three lists are written even when empty, so a reader always finds these keys.
  out = {{"comptes", value.comptes}, {"faits", value.faits}, {"avertissements", value.avertissements}};
  putOptional(out, "refus", value.refus);
  putOptional(out, "nom", value.nom);
  putOptional(out, "description", value.description);
  putOptional(out, "bio", value.bio);
  putOptional(out, "homonymes_possibles", value.homonymesPossibles);
  putOptional(out, "niveau_confiance", value.niveauConfiance);
}

// Every field of an item is plain, so all four keys are always written.
void to_json(json& out, const DiscoveryResult::Item& value) {
  out = {{"nom", value.nom},
         {"plateforme", value.plateforme},
         {"identifiant", value.identifiant},
         {"motif_cite", value.motifCite}};
}

void to_json(json& out, const DiscoveryResult::SourceList& value) {
  out = {{"titre", value.titre}, {"auteur", value.auteur}, {"type_auteur", value.typeAuteur},
         {"url", value.url},     {"resume", value.resume}, {"elements", value.elements}};
  putOptional(out, "date", value.date);
  putOptional(out, "sourceVerifiee", value.sourceVerifiee);
}

void to_json(json& out, const DiscoveryResult& value) {
  out = {{"listes", value.listes}, {"avertissements", value.avertissements}};
  putOptional(out, "refus", value.refus);
}

}  // namespace iridane
