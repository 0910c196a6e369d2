// The key store against a real Secret Service: run inside tests/support/with-keyring, which
// gives the test a private D-Bus session and a fresh GNOME keyring.

#include "Sources/Services/ResearchService.hpp"

#include "support/MessagesServer.hpp"
#include "support/Subprocess.hpp"

#include <gtest/gtest.h>

namespace iridane {
namespace {

TEST(APIKeyStoreTest, ReadsTheKeyStoredBySecretToolAndNothingOtherwise) {
  auto& keychain = *Keychain::standard();
  keychain.remove(APIKeyStore::kService, APIKeyStore::kAccount);
  EXPECT_EQ(APIKeyStore::load(), std::nullopt) << "missing key";

  const auto stored = testing::run({"/usr/bin/secret-tool", "store", "--label=Clé API Claude (Iridane)", "service",
                                    "Iridane.claude", "account", "apiKey"},
                                   "sk-ant-depuis-secret-tool");
  ASSERT_EQ(stored.status, 0) << stored.errors;
  EXPECT_EQ(APIKeyStore::load(), "sk-ant-depuis-secret-tool");

  // Another account or service is not the key.
  ASSERT_TRUE(keychain.store("Iridane.claude", "autre", "x", "pas-la-cle"));
  ASSERT_TRUE(keychain.remove(APIKeyStore::kService, APIKeyStore::kAccount));
  EXPECT_EQ(APIKeyStore::load(), std::nullopt);

  // An empty key reads as empty, and the service then refuses to send anything.
  ASSERT_TRUE(keychain.store(APIKeyStore::kService, APIKeyStore::kAccount, "vide", ""));
  EXPECT_EQ(APIKeyStore::load(), "");
  try {
    ResearchService().verify("Jean", "m");
    FAIL() << "an empty key was used";
  } catch (const ResearchError& error) {
    EXPECT_EQ(error.kind(), ResearchError::Kind::noKey);
  }
}

TEST(KeychainTest, StoreFindRemove) {
  auto& keychain = *Keychain::standard();
  EXPECT_TRUE(keychain.store("Iridane.test", "compte", "Essai", "secret é"));
  EXPECT_EQ(keychain.find("Iridane.test", "compte"), "secret é");
  EXPECT_TRUE(keychain.store("Iridane.test", "compte", "Essai", "remplacé"));
  EXPECT_EQ(keychain.find("Iridane.test", "compte"), "remplacé");
  EXPECT_TRUE(keychain.remove("Iridane.test", "compte"));
  EXPECT_EQ(keychain.find("Iridane.test", "compte"), std::nullopt);
  EXPECT_TRUE(keychain.remove("Iridane.test", "compte")) << "removing what is not there is fine";
}

}  // namespace
}  // namespace iridane

namespace iridane {
namespace {

testing::RunResult iridanectl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), IRIDANECTL_EXECUTABLE);
  return testing::run(arguments);
}

TEST(IridanectlResearchTest, VerifyAndDiscoverEndToEnd) {
  Keychain::standard()->remove(APIKeyStore::kService, APIKeyStore::kAccount);
  testing::MessagesServer server({testing::MessagesServer::reply(nlohmann::json::array(
      {{{"type", "web_search_tool_result"},
        {"content", {{{"url", "https://presse.fr/article"}}, {{"url", "http://www.obs.org/r"}}}}},
       {{"type", "tool_use"},
        {"name", "rendre_resultat"},
        {"input",
         {{"nom", "Jean Exemple"},
          {"faits", {{{"resume", "Condamné pour injure"}, {"source_url", "https://presse.fr/article/"}}}},
          {"listes", {{{"url", "https://obs.org/r"}, {"titre", "Rapport"}}}}}}}}))});

  const auto missing = iridanectl({"research", "verify", "Jean Exemple", "--endpoint", server.endpoint()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("Ajoute ta clé API Claude dans Réglages → Recherche IA."), std::string::npos)
      << missing.errors;
  EXPECT_TRUE(server.received().empty());

  const std::string key = "sk-ant-cle-tres-secrete";
  ASSERT_TRUE(Keychain::standard()->store(APIKeyStore::kService, APIKeyStore::kAccount, "Clé", key));
  const auto verified = iridanectl({"research", "verify", "Jean Exemple", "--endpoint", server.endpoint()});
  ASSERT_EQ(verified.status, 0) << verified.errors;
  const auto record = nlohmann::json::parse(verified.output);
  EXPECT_EQ(record["nom"], "Jean Exemple");
  EXPECT_EQ(record["faits"][0]["sourceVerifiee"], true);
  EXPECT_NE(verified.errors.find("Recherche en cours : requête 1"), std::string::npos) << verified.errors;
  EXPECT_EQ(server.received().at(0).headers.at("x-api-key"), key);

  const auto summary = iridanectl({"research", "discover", "--theme", "la haine", "--platform", "chaînes YouTube",
                                   "--endpoint", server.endpoint(), "--summary", "--model", "claude-test"});
  ASSERT_EQ(summary.status, 0) << summary.errors;
  EXPECT_NE(summary.output.find("Rapport"), std::string::npos) << summary.output;
  EXPECT_NE(summary.output.find("source vérifiée"), std::string::npos) << summary.output;
  EXPECT_EQ(nlohmann::json::parse(server.received().back().body)["model"], "claude-test");

  for (const auto& result : {missing, verified, summary}) {
    EXPECT_EQ(result.output.find(key), std::string::npos);
    EXPECT_EQ(result.errors.find(key), std::string::npos);
  }

  const auto plain = iridanectl({"research", "verify", "X", "--endpoint", "http://api.anthropic.com"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.errors.find("https://"), std::string::npos);
}

}  // namespace
}  // namespace iridane
