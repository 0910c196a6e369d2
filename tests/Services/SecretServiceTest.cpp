// Everything that needs a real Secret Service: run inside tests/support/with-keyring, which
// gives the test a private D-Bus session and a fresh GNOME keyring.

#include "Sources/Services/ResearchService.hpp"

#include "Platform/Keychain.hpp"
#include "support/MessagesServer.hpp"
#include "support/Subprocess.hpp"
#include "support/XrpcServer.hpp"

#include <gtest/gtest.h>

#include <sstream>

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
  EXPECT_NE(missing.errors.find("secret-tool store --label='Clé API Claude (Iridane)' service Iridane.claude account apiKey"),
            std::string::npos)
      << missing.errors;
  EXPECT_EQ(missing.errors.find("aucun service de secrets"), std::string::npos) << missing.errors;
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

namespace iridane {
namespace {

testing::RunResult iridanectlWithInput(std::vector<std::string> arguments, const std::string& input) {
  arguments.insert(arguments.begin(), IRIDANECTL_EXECUTABLE);
  return testing::run(arguments, input);
}

TEST(IridanectlBlueskyTest, SessionInTheKeychainFromLoginToLogout) {
  testing::XrpcServer server;
  const char* access = "eyJ.acces-initial";
  const char* refresh = "eyJ.renouvellement-initial";
  const char* renewedAccess = "eyJ.acces-renouvele";
  server.script("com.atproto.server.createSession", {{200, nlohmann::json{{"accessJwt", access},
                                                                          {"refreshJwt", refresh},
                                                                          {"did", "did:plc:alice"},
                                                                          {"handle", "alice.test"},
                                                                          {"email", "a@b.c"}}
                                                               .dump()}});
  server.script("com.atproto.server.refreshSession", {{200, nlohmann::json{{"accessJwt", renewedAccess},
                                                                           {"refreshJwt", "eyJ.renouvellement-2"},
                                                                           {"did", "did:plc:alice"},
                                                                           {"handle", "alice.test"}}
                                                                .dump()}});
  const std::string timeline = R"({"feed":[{"post":{"uri":"at://did:plc:bob/app.bsky.feed.post/1","cid":"c1",
      "author":{"did":"did:plc:bob","handle":"bob.test"},"record":{"text":"Espèce de connard","createdAt":"2026-12-16T07:37:24.186Z"},
      "indexedAt":"2026-12-16T07:37:24.186Z"}},{"post":{"uri":"at://did:plc:bob/app.bsky.feed.post/2","cid":"c2",
      "author":{"did":"did:plc:bob","handle":"bob.test"},"record":{"text":"Bonne journée"},"indexedAt":"2026-12-16T07:37:25Z"}}]})";
  server.script("app.bsky.feed.getTimeline",
                {{400, R"({"error":"ExpiredToken","message":"Token has expired"})"}, {200, timeline}});
  server.script("com.atproto.repo.createRecord",
                {{200, R"({"uri":"at://did:plc:alice/app.bsky.graph.block/3k","cid":"c"})"}});
  Keychain::standard()->remove("Iridane.bluesky", "session");

  const auto signedOut = iridanectlWithInput({"bluesky", "timeline"}, "");
  EXPECT_EQ(signedOut.status, 1);
  EXPECT_NE(signedOut.errors.find("Non connecté à Bluesky."), std::string::npos);

  // An empty password is refused before anything is sent.
  const auto empty =
      iridanectlWithInput({"bluesky", "login", "--identifier", "alice.test", "--service", server.base()}, "\n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.errors.find("mot de passe vide"), std::string::npos) << empty.errors;
  EXPECT_TRUE(server.received().empty());

  const auto login = iridanectlWithInput({"bluesky", "login", "--identifier", "alice.test", "--service", server.base()},
                                         "mot-de-passe-app\n");
  ASSERT_EQ(login.status, 0) << login.errors;
  EXPECT_NE(login.output.find("@alice.test"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(server.received().at(0).body)["password"], "mot-de-passe-app");
  ASSERT_TRUE(Keychain::standard()->find("Iridane.bluesky", "session"));

  const auto posts = iridanectlWithInput({"bluesky", "timeline", "--analyze", "--json", "--limit", "5"}, "");
  ASSERT_EQ(posts.status, 0) << posts.errors;
  std::istringstream lines(posts.output);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(nlohmann::json::parse(first)["detections"][0]["category"], "insulte");
  EXPECT_EQ(nlohmann::json::parse(second)["detections"], nlohmann::json::array());
  // The renewal's session replaced the stored one.
  EXPECT_NE(Keychain::standard()->find("Iridane.bluesky", "session")->find(renewedAccess), std::string::npos);

  const auto block = iridanectlWithInput({"bluesky", "block", "did:plc:bob"}, "");
  ASSERT_EQ(block.status, 0) << block.errors;
  EXPECT_EQ(block.output, "at://did:plc:alice/app.bsky.graph.block/3k\n");
  EXPECT_EQ(server.received().back().authorization, std::string("Bearer ") + renewedAccess);

  const auto logout = iridanectlWithInput({"bluesky", "logout"}, "");
  EXPECT_EQ(logout.status, 0);
  EXPECT_EQ(server.received().back().nsid, "com.atproto.server.deleteSession");
  EXPECT_FALSE(Keychain::standard()->find("Iridane.bluesky", "session"));

  for (const auto& result : {signedOut, login, posts, block, logout}) {
    for (const std::string secret : {access, refresh, renewedAccess, "mot-de-passe-app"}) {
      EXPECT_EQ(result.output.find(secret), std::string::npos) << secret;
      EXPECT_EQ(result.errors.find(secret), std::string::npos) << secret;
    }
  }
}

// The moderation commands as the user runs them: the session from the keychain, the state in the
// throwaway home's data folder.
TEST(IridanectlBlueskyTest, ModerateJournalAndUndoThroughTheCommandLine) {
  testing::XrpcServer server;
  server.script("com.atproto.server.createSession", {{200, nlohmann::json{{"accessJwt", "eyJ.a"},
                                                                          {"refreshJwt", "eyJ.r"},
                                                                          {"did", "did:plc:alice"},
                                                                          {"handle", "alice.test"}}
                                                               .dump()}});
  server.script("app.bsky.notification.listNotifications", {{200, R"({"notifications":[]})"}});
  server.script("app.bsky.feed.getTimeline", {{200, R"({"feed":[{"post":{"uri":"at://did:plc:bob/app.bsky.feed.post/1",
      "cid":"c1","author":{"did":"did:plc:bob","handle":"bob.test"},"record":{"text":"Espèce de connard",
      "createdAt":"2026-12-16T07:37:24.186Z"},"indexedAt":"2026-12-16T07:37:24.186Z"}}]})"}});
  server.script("app.bsky.actor.getProfiles", {{200, R"({"profiles":[]})"}});
  ASSERT_EQ(iridanectlWithInput({"bluesky", "login", "--identifier", "alice.test", "--service", server.base()}, "mdp\n")
                .status,
            0);

  const auto dryRun = iridanectlWithInput({"bluesky", "moderate", "--dry-run", "--json"}, "");
  ASSERT_EQ(dryRun.status, 0) << dryRun.errors;
  EXPECT_EQ(nlohmann::json::parse(dryRun.output)["dryRun"], true);
  const auto pass = iridanectlWithInput({"bluesky", "moderate", "--json"}, "");
  ASSERT_EQ(pass.status, 0) << pass.errors;
  const auto decision = nlohmann::json::parse(pass.output);
  EXPECT_EQ(decision["action"], "masque");
  EXPECT_EQ(decision["handle"], "bob.test");
  EXPECT_EQ(decision["dryRun"], false);

  const auto journal = iridanectlWithInput({"bluesky", "journal", "--json"}, "");
  ASSERT_EQ(journal.status, 0) << journal.errors;
  const auto entry = nlohmann::json::parse(journal.output);
  EXPECT_EQ(entry["status"], "actif");
  const auto undo = iridanectlWithInput({"bluesky", "undo", entry["id"]}, "");
  ASSERT_EQ(undo.status, 0) << undo.errors;
  EXPECT_EQ(nlohmann::json::parse(iridanectlWithInput({"bluesky", "journal", "--json"}, "").output)["status"],
            "annule");
  EXPECT_EQ(iridanectlWithInput({"bluesky", "undo", "pas-un-identifiant"}, "").status, 2);
  iridanectlWithInput({"bluesky", "logout"}, "");
}

}  // namespace
}  // namespace iridane
