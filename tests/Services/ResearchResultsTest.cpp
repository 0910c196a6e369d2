#include "Sources/Services/ResearchResults.hpp"

#include <gtest/gtest.h>

namespace iridane {
namespace {

using nlohmann::json;

TEST(LenientJsonTest, ReadingRules) {
  const struct {
    json value;
    std::optional<std::string> text;
    std::vector<std::string> list;
    std::optional<bool> flag;
  } cases[] = {
      {"Oui", "Oui", {"Oui"}, true},
      {"non", "non", {"non"}, false},
      {"YES", "YES", {"YES"}, true},
      {"", "", {}, false},
      {1, "1", {"1"}, true},
      {2019, "2019", {"2019"}, false},
      {2019.0, "2019", {"2019"}, false},
      {0.1, "0.1", {"0.1"}, false},
      {1.5e-7, "1.5e-07", {"1.5e-07"}, false},
      {true, std::nullopt, {}, true},
      {json::array({"a", "b"}), std::nullopt, {"a", "b"}, std::nullopt},
      {json::array({1, 2}), std::nullopt, {}, std::nullopt},
      {json::object(), std::nullopt, {}, std::nullopt},
      {nullptr, std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const json* value = c.value.is_null() ? nullptr : &c.value;
    EXPECT_EQ(LenientJson::text(value), c.text) << c.value;
    EXPECT_EQ(LenientJson::textList(value), c.list) << c.value;
    EXPECT_EQ(LenientJson::flag(value), c.flag) << c.value;
  }
  EXPECT_EQ(LenientJson::text(nullptr), std::nullopt);
}

TEST(VerificationResultTest, DefaultsRejectionsAndLowerCase) {
  const auto bare = decodeVerificationResult(json::parse(R"({"refus": ""})"));
  EXPECT_FALSE(bare.refus);
  EXPECT_FALSE(bare.nom);
  EXPECT_FALSE(bare.homonymesPossibles);
  EXPECT_TRUE(bare.comptes.empty() && bare.faits.empty() && bare.avertissements.empty());
  EXPECT_EQ(json(bare), json::parse(R"({"comptes":[],"faits":[],"avertissements":[]})"));

  const auto full = decodeVerificationResult(json::parse(R"({
      "nom": "Jean Exemple", "homonymes_possibles": "Oui", "niveau_confiance": "Élevé",
      "avertissements": "une seule",
      "comptes": [{"plateforme": "YouTube", "identifiant": "@jean"}, {"plateforme": "x", "identifiant": ""}, 3],
      "faits": [{"resume": "Condamné en 2020", "date": 2019, "source_url": "https://a.fr"},
                {"resume": "", "type": "affaireEnCours"}, "texte seul"]})"));
  EXPECT_EQ(full.homonymesPossibles, true);
  EXPECT_EQ(full.niveauConfiance, "élevé");
  EXPECT_EQ(full.avertissements, std::vector<std::string>{"une seule"});
  ASSERT_EQ(full.comptes.size(), 1u);
  EXPECT_EQ(full.comptes[0].plateforme, "youtube");
  EXPECT_EQ(full.comptes[0].id(), "youtube:@jean");
  ASSERT_EQ(full.faits.size(), 1u);
  EXPECT_EQ(full.faits[0].type, "declarationPublique");
  EXPECT_EQ(full.faits[0].date, "2019");
  EXPECT_THROW(decodeVerificationResult(json::array()), std::invalid_argument);
}

TEST(DiscoveryResultTest, FallbacksBetweenFields) {
  const auto result = decodeDiscoveryResult(json::parse(R"({"listes": [
      {"url": "https://obs.fr/rapport", "elements": [{"identifiant": "@chaine"}, {"motif_cite": "x"},
                                                     {"nom": "Nom", "plateforme": "YouTube"}]},
      {"titre": "sans adresse"}]})"));
  ASSERT_EQ(result.listes.size(), 1u);
  const auto& list = result.listes[0];
  EXPECT_EQ(list.titre, "https://obs.fr/rapport");
  EXPECT_EQ(list.auteur, "auteur non précisé");
  EXPECT_EQ(list.typeAuteur, "source");
  ASSERT_EQ(list.elements.size(), 2u);
  EXPECT_EQ(list.elements[0], (DiscoveryResult::Item{"@chaine", "autre", "@chaine", "motif non précisé"}));
  EXPECT_EQ(list.elements[1], (DiscoveryResult::Item{"Nom", "youtube", "Nom", "motif non précisé"}));
  const json written = result;
  EXPECT_FALSE(written.contains("refus"));
  EXPECT_FALSE(written.at("listes").at(0).contains("date"));
  EXPECT_EQ(written.at("listes").at(0).at("elements").at(0).at("motif_cite"), "motif non précisé");
}

}  // namespace
}  // namespace iridane
