#pragma once
// The records the research client decodes the model's answer into. The answer comes from a
// language model, so reading is lenient: neighbouring types are accepted, missing values get
// defaults, a malformed list element is dropped rather than failing the record.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace iridane {

struct VerificationResult {
  struct Account {
    std::string plateforme = "autre";  // lower case
    std::string identifiant;
    std::optional<bool> officiel;
    std::optional<std::string> sourceUrl;

    std::string id() const { return plateforme + ":" + identifiant; }
    friend bool operator==(const Account&, const Account&) = default;
  };

  struct FoundFact {
    std::string type = "declarationPublique";  // not checked against the three kinds
    std::string resume;
    std::optional<std::string> date;
    std::optional<std::string> juridiction;
    std::optional<std::string> sourceUrl;
    std::optional<std::string> sourceTitre;
    std::optional<bool> sourceVerifiee;  // set by verify()

    std::string id() const { return sourceUrl.value_or("") + resume; }
    friend bool operator==(const FoundFact&, const FoundFact&) = default;
  };

  std::optional<std::string> refus;  // never an empty text
  std::optional<std::string> nom;
  std::optional<std::string> description;
  std::optional<std::string> bio;
  std::optional<bool> homonymesPossibles;
  std::vector<Account> comptes;
  std::vector<FoundFact> faits;
  std::optional<std::string> niveauConfiance;  // lower case
  std::vector<std::string> avertissements;
};

struct DiscoveryResult {
  struct Item {
    std::string nom;
    std::string plateforme = "autre";  // lower case
    std::string identifiant;
    std::string motifCite = "motif non précisé";

    std::string id() const { return plateforme + ":" + identifiant; }
    friend bool operator==(const Item&, const Item&) = default;
  };

  struct SourceList {
    std::string titre;
    std::string auteur = "auteur non précisé";
    std::string typeAuteur = "source";
    std::string url;
    std::optional<std::string> date;
    std::string resume;
    std::vector<Item> elements;
    std::optional<bool> sourceVerifiee;  // set by discover()

    const std::string& id() const { return url; }
    friend bool operator==(const SourceList&, const SourceList&) = default;
  };

  std::optional<std::string> refus;
  std::vector<SourceList> listes;
  std::vector<std::string> avertissements;
};

// The reading rules. Each gives nothing (or the empty list) where the value cannot be read.
namespace LenientJson {
// A string as it is, an integer in decimal, another number in its shortest round-trip form.
std::optional<std::string> text(const nlohmann::json* value);
// An array of strings; else one non-empty text as a one-element list; else empty.
std::vector<std::string> textList(const nlohmann::json* value);
// A boolean; else a text that is "true", "oui", "yes" or "1" in any case (true) or another
// text (false).
std::optional<bool> flag(const nlohmann::json* value);
}  // namespace LenientJson

// Decoders; a value that is not an object throws std::invalid_argument, and so does an element
// that fails its rejection test ("compte vide", "fait vide", "liste sans source", "élément vide").
VerificationResult decodeVerificationResult(const nlohmann::json& json);
DiscoveryResult decodeDiscoveryResult(const nlohmann::json& json);
VerificationResult::Account decodeAccount(const nlohmann::json& json);
VerificationResult::FoundFact decodeFoundFact(const nlohmann::json& json);
DiscoveryResult::SourceList decodeSourceList(const nlohmann::json& json);
DiscoveryResult::Item decodeItem(const nlohmann::json& json);

void to_json(nlohmann::json& json, const VerificationResult::Account& value);
void to_json(nlohmann::json& json, const VerificationResult::FoundFact& value);
void to_json(nlohmann::json& json, const VerificationResult& value);
void to_json(nlohmann::json& json, const DiscoveryResult::Item& value);
void to_json(nlohmann::json& json, const DiscoveryResult::SourceList& value);
void to_json(nlohmann::json& json, const DiscoveryResult& value);

}  // namespace iridane
