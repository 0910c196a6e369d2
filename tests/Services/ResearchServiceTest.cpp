#include "Sources/Services/ResearchService.hpp"

#include "support/MessagesServer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace iridane {
namespace {

using nlohmann::json;
using testing::MessagesServer;

// A keychain in memory, for the exchange's tests; the real one is tested in a private keyring.
class MemoryKeychain final : public Keychain {
 public:
  std::optional<std::string> find(const std::string& service, const std::string& account) override {
    const auto found = items.find(service + "/" + account);
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  bool store(const std::string& service, const std::string& account, const std::string&,
             const std::string& secret) override {
    items[service + "/" + account] = secret;
    return true;
  }
  bool remove(const std::string& service, const std::string& account) override {
    items.erase(service + "/" + account);
    return true;
  }
  std::map<std::string, std::string> items;
};

constexpr const char* kKey = "sk-ant-test-0123456789";

std::shared_ptr<MemoryKeychain> keychainWithKey(const std::string& key = kKey) {
  auto keychain = std::make_shared<MemoryKeychain>();
  keychain->items["Iridane.claude/apiKey"] = key;
  return keychain;
}

ResearchService service(MessagesServer& server, std::shared_ptr<Keychain> keychain = keychainWithKey()) {
  ResearchService::Configuration configuration;
  configuration.endpoint = server.endpoint() + "/";
  configuration.keychain = std::move(keychain);
  return ResearchService(configuration);
}

json textBlock(const std::string& text, json citations = json::array()) {
  return {{"type", "text"}, {"text", text}, {"citations", std::move(citations)}};
}
json toolBlock(json input, const std::string& name = "rendre_resultat") {
  return {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", name}, {"input", std::move(input)}};
}
json searchBlock(json results) {
  return {{"type", "web_search_tool_result"}, {"tool_use_id", "srvtoolu_1"}, {"content", std::move(results)}};
}

std::string fixture(const char* name) {
  std::ifstream in(std::string(IRIDANE_TEST_DATA) + "/research/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(ResearchPromptTest, PromptsAreExactlyTheWrittenTexts) {
  EXPECT_EQ(ResearchService::verificationPrompt("Jean Exemple"), fixture("prompt-verification.txt"));
  EXPECT_EQ(ResearchService::discoveryPrompt("l'antisémitisme", "chaînes YouTube"), fixture("prompt-discovery.txt"));
}

TEST(ResearchServiceTest, RequestBodyAndHeadersAsSent) {
  MessagesServer server({MessagesServer::reply(json::array({textBlock("bonjour")}))});
  const auto [answer, sources] = service(server).run("Question ?", "claude-opus-test");
  EXPECT_EQ(answer, "bonjour");
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, "/v1/messages");
  EXPECT_EQ(received[0].headers.at("x-api-key"), kKey);
  EXPECT_EQ(received[0].headers.at("anthropic-version"), "2023-06-01");
  EXPECT_EQ(received[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(json::parse(received[0].body), json::parse(R"({
      "model": "claude-opus-test", "max_tokens": 4096,
      "messages": [{"role": "user", "content": "Question ?"}],
      "tools": [{"type": "web_search_20250305", "name": "web_search", "max_uses": 8},
                {"name": "rendre_resultat",
                 "description": "Rend le résultat final de la recherche sous forme structurée. À appeler une seule fois, à la fin.",
                 "input_schema": {"type": "object", "additionalProperties": true}}]})"));
}

TEST(ResearchServiceTest, ToolInputWinsOverTextAndTheLaterCallWins) {
  MessagesServer server({MessagesServer::reply(json::array(
      {textBlock("Voici : ", json::array({{{"url", "https://a.fr/x"}}, {{"url", 3}}, {{"titre", "sans url"}}})),
       toolBlock({{"nom", "premier"}}),
       searchBlock(json::array({{{"url", "https://b.fr"}}, {{"type", "x"}}})),
       toolBlock({{"nom", "second"}, {"é", "ü"}}),
       toolBlock({{"nom", "autre outil"}}, "web_search"),
       {{"type", "inconnu"}, {"url", "https://c.fr"}},
       {{"text", "sans type"}}}))});
  const auto [answer, sources] = service(server).run("q", "m");
  EXPECT_EQ(answer, R"({"nom":"second","é":"ü"})");
  EXPECT_EQ(sources, (std::set<std::string>{"https://a.fr/x", "https://b.fr"}));
}

TEST(ResearchServiceTest, PausedTurnsContinueAtMostFourRequests) {
  const json pausedContent = json::array({textBlock("je cherche", json::array({{{"url", "https://p.fr"}}}))});
  {
    MessagesServer server(
        {MessagesServer::reply(pausedContent, "pause_turn"), MessagesServer::reply(pausedContent, "pause_turn"),
         MessagesServer::reply(pausedContent, "pause_turn"), MessagesServer::reply(json::array({textBlock("fin")}))});
    const auto [answer, sources] = service(server).run("q", "m");
    EXPECT_EQ(answer, "fin");
    EXPECT_EQ(sources, std::set<std::string>{"https://p.fr"});
    const auto received = server.received();
    ASSERT_EQ(received.size(), 4u);
    const json last = json::parse(received[3].body)["messages"];
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last[1], json({{"role", "assistant"}, {"content", pausedContent}}));
  }
  {
    MessagesServer server({MessagesServer::reply(pausedContent, "pause_turn")});
    const auto [answer, sources] = service(server).run("q", "m");
    EXPECT_EQ(server.received().size(), 4u) << "a fourth paused response ends the exchange";
    EXPECT_EQ(answer, "");
  }
}

TEST(ResearchServiceTest, ErrorsAndTheirDescriptions) {
  const struct {
    MessagesServer::Response response;
    ResearchError::Kind kind;
    const char* description;
  } cases[] = {
      {{401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"},
       ResearchError::Kind::http,
       "Erreur de l'API (401) : invalid x-api-key"},
      {{529, R"({"type":"error"})"}, ResearchError::Kind::http, "Erreur de l'API (529) : erreur inconnue"},
      {{200, R"([1,2])"}, ResearchError::Kind::badAnswer, "Réponse inattendue de l'IA : format illisible"},
      {{500, R"("texte")"}, ResearchError::Kind::badAnswer, "Réponse inattendue de l'IA : format illisible"},
  };
  for (const auto& c : cases) {
    MessagesServer server({c.response});
    try {
      service(server).run("q", "m");
      ADD_FAILURE() << c.description;
    } catch (const ResearchError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_STREQ(error.what(), c.description);
      EXPECT_EQ(std::string(error.what()).find(kKey), std::string::npos);
    }
  }
  // A body that is not JSON is the parser's error, even with an error status.
  MessagesServer notJson({{502, "<html>Bad gateway</html>"}});
  EXPECT_THROW(service(notJson).run("q", "m"), json::parse_error);
}

TEST(ResearchServiceTest, AMissingOrEmptyKeySendsNothing) {
  MessagesServer server({MessagesServer::reply(json::array())});
  for (const auto& keychain : {std::make_shared<MemoryKeychain>(), keychainWithKey("")}) {
    try {
      service(server, keychain).verify("Jean", "m");
      ADD_FAILURE() << "no key, yet no error";
    } catch (const ResearchError& error) {
      EXPECT_EQ(error.kind(), ResearchError::Kind::noKey);
      EXPECT_STREQ(error.what(), "Ajoute ta clé API Claude dans Réglages → Recherche IA.");
    }
  }
  EXPECT_TRUE(server.received().empty());
}

TEST(ResearchServiceTest, EndpointMustBeHttpsAwayFromThisMachine) {
  ResearchService::Configuration configuration;
  configuration.endpoint = "http://api.anthropic.com";
  EXPECT_THROW(ResearchService{configuration}, std::invalid_argument);
  configuration.endpoint = "https://api.anthropic.com";
  EXPECT_NO_THROW(ResearchService{configuration});
}

TEST(ResearchServiceTest, VerifyDecodesTheRecordAndMarksFactsFromRealSources) {
  const json record = json::parse(R"({"nom": "Jean Exemple", "faits": [
      {"resume": "Condamné", "source_url": "HTTP://WWW.M.exemple.fr/article/?utm=1#haut//"},
      {"resume": "Procès", "source_url": "https://ailleurs.fr/x"},
      {"resume": "Déclaration"}]})");
  MessagesServer server({MessagesServer::reply(
      json::array({searchBlock(json::array({{{"url", "exemple.fr/article"}}})), toolBlock(record)}))});
  const auto result = service(server).verify("Jean Exemple", "m");
  EXPECT_EQ(result.nom, "Jean Exemple");
  ASSERT_EQ(result.faits.size(), 3u);
  EXPECT_EQ(result.faits[0].sourceVerifiee, true);
  EXPECT_EQ(result.faits[1].sourceVerifiee, false);
  EXPECT_EQ(result.faits[2].sourceVerifiee, false);
  EXPECT_EQ(json::parse(server.received()[0].body)["messages"][0]["content"],
            ResearchService::verificationPrompt("Jean Exemple"));
}

TEST(ResearchServiceTest, DiscoverPicksTheLongestRecordFromProse) {
  const std::string answer =
      "Exemple court : {\"listes\": []}\n```json\n"
      "{\"listes\": [{\"url\": \"https://obs.org/r\", \"titre\": \"Rapport } avec \\\" accolade\"}]}\n```";
  MessagesServer server(
      {MessagesServer::reply(json::array({textBlock(answer, json::array({{{"url", "https://obs.org/r/"}}}))}))});
  const auto result = service(server).discover("la haine", "chaînes YouTube", "m");
  ASSERT_EQ(result.listes.size(), 1u);
  EXPECT_EQ(result.listes[0].titre, "Rapport } avec \" accolade");
  EXPECT_EQ(result.listes[0].sourceVerifiee, true);
}

TEST(ResearchServiceTest, AnswersWithoutARecord) {
  const std::string prose = "  \n" + std::string(300, 'x') + " fin";
  MessagesServer proseServer({MessagesServer::reply(json::array({textBlock(prose)}))});
  try {
    service(proseServer).verify("Jean", "m");
    ADD_FAILURE();
  } catch (const ResearchError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Réponse inattendue de l'IA : aucune fiche dans la réponse. Début de la réponse : « " +
                  std::string(240, 'x') + " »");
  }
  MessagesServer noMarker({MessagesServer::reply(json::array({textBlock(R"(Voici {"autre": 1})")}))});
  try {
    service(noMarker).verify("Jean", "m");
    ADD_FAILURE();
  } catch (const ResearchError& error) {
    EXPECT_STREQ(
        error.what(),
        "Réponse inattendue de l'IA : fiche illisible. Réessaie, ou choisis le modèle Opus dans les Réglages.");
  }
}

TEST(ResearchServiceTest, QuotedAnswerCountsUserPerceivedCharacters) {
  std::string accented;
  for (int i = 0; i < 250; ++i) accented += "e\u0301";  // é written as two code points
  MessagesServer server({MessagesServer::reply(json::array({textBlock(accented)}))});
  try {
    service(server).verify("Jean", "m");
    ADD_FAILURE();
  } catch (const ResearchError& error) {
    std::string expected;
    for (int i = 0; i < 240; ++i) expected += "e\u0301";
    EXPECT_EQ(error.detail(), "aucune fiche dans la réponse. Début de la réponse : « " + expected + " »");
  }
}

TEST(JsonObjectsTest, FindsOutermostBalancedObjects) {
  const struct {
    const char* text;
    std::vector<std::string> objects;
  } cases[] = {
      {"rien", {}},
      {R"(a {"x": 1} b {"y": {"z": 2}})", {R"({"x": 1})", R"({"y": {"z": 2}})"}},
      {"```json\n{\"a\": 1}\n```", {R"({"a": 1})"}},
      {R"({"s": "accolade } et \" guillemet"})", {R"({"s": "accolade } et \" guillemet"})"}},
      {R"({"s": "\\"} reste)", {R"({"s": "\\"})"}},
      {R"({ ouvert {"dedans": true} )", {R"({"dedans": true})"}},
      {R"({"a": "pas fermé)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ResearchService::jsonObjects(c.text), c.objects) << c.text;
}

TEST(MatchesTest, AddressesCompareWithoutSchemeCaseQueryOrSlashes) {
  const std::set<std::string> sources = {"exemple.fr/article", "https://autre.fr/page?id=1",
                                         "https://presse.fr/Été-À-Paris", "élysée.fr/discours"};
  for (const char* url : {"https://www.exemple.fr/article", "HTTP://M.Exemple.FR/article/", "exemple.fr/article#haut",
                          "https://www.m.exemple.fr/article?x=1//", "https://autre.fr/page?id=2",
                          "https://presse.fr/ÉTÉ-à-paris", "https://ÉLYSÉE.FR/Discours"}) {
    EXPECT_TRUE(ResearchService::matches(url, sources)) << url;
  }
  for (const char* url :
       {"https://exemple.fr/articles", "https://m.www.exemple.fr/article", "https://exemple.com/article"}) {
    EXPECT_FALSE(ResearchService::matches(url, sources)) << url;
  }
  EXPECT_FALSE(ResearchService::matches("exemple.fr/article", {}));
}

}  // namespace
}  // namespace iridane
