/*
 * Builds the French prompts, sends them to Claude's Messages API with a web search tool and a
 * result tool, and turns the reply into records. run repeats the request while the reply stops
 * with "pause_turn", up to kMaximumRequests times. It gathers the reply text, the addresses from
 * citations and search results, and the result tool's input. verify and discover then pick the
 * largest JSON object in that answer that carries one of their marker keys and decode it. Finally
 * they mark each fact or list as source-verified when its normalized address is among the gathered
 * ones.
 */
#include "ResearchService.hpp"

#include "Platform/UnicodeText.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <stdexcept>

namespace iridane {

using nlohmann::json;

namespace {

// The name goes between the two guillemets: kVerificationClosing begins with the closing " »".
constexpr std::string_view kVerificationOpening = "Vérifie ce nom, cette chaîne ou ce compte : « ";
// Assembled as opening, platform, middle, theme, closing.
constexpr std::string_view kDiscoveryOpening =
    "Trouve des rapports, enquêtes ou listes PUBLIÉS par des sources identifiées (associations, observatoires, "
    "médias de vérification, institutions, chercheurs) qui nomment des ";
constexpr std::string_view kDiscoveryMiddle = " diffusant du contenu lié à : ";

// The closing text of the verification prompt: 25 lines joined by line feeds.
constexpr std::string_view kVerificationClosing =
    " ».\n"
    "\n"
    "Cherche sur le web, partout dans le monde et dans toutes les langues, des informations publiques et sourcées, en "
    "priorité dans la presse reconnue et les décisions de justice publiées. Rédige les résumés en français.\n"
    "Quand tu as fini tes recherches, appelle l'outil « rendre_resultat » avec un objet de cette forme :\n"
    "{\n"
    "  \"refus\": null,\n"
    "  \"nom\": \"nom complet\",\n"
    "  \"description\": \"qui est-ce, en une phrase neutre\",\n"
    "  \"bio\": \"biographie neutre et factuelle de 2 à 4 phrases : activité, notoriété, plateformes principales\",\n"
    "  \"homonymes_possibles\": false,\n"
    "  \"comptes\": [{\"plateforme\": \"youtube|bluesky|x|instagram|autre\", \"identifiant\": \"@handle ou lien\", "
    "\"officiel\": true, \"source_url\": \"https://…\"}],\n"
    "  \"faits\": [{\"type\": \"condamnationDefinitive|affaireEnCours|declarationPublique\", \"resume\": \"…\", "
    "\"date\": \"AAAA-MM-JJ ou AAAA\", \"juridiction\": \"… ou null\", \"source_url\": \"https://…\", "
    "\"source_titre\": \"…\"}],\n"
    "  \"niveau_confiance\": \"élevé|moyen|faible\",\n"
    "  \"avertissements\": [\"…\"]\n"
    "}\n"
    "Règles strictes :\n"
    "- Uniquement des personnalités publiques, médias, chaînes ou organisations. S'il s'agit d'un particulier, mets la "
    "raison dans \"refus\" et laisse le reste vide.\n"
    "- Chaque fait doit avoir une source_url d'une page que tu as réellement consultée. Pas de source, pas de fait.\n"
    "- \"condamnationDefinitive\" seulement si la source indique que la condamnation est définitive (pas d'appel ni de "
    "pourvoi en cours). Sinon \"affaireEnCours\".\n"
    "- Ne retiens que les faits liés à la haine, au racisme, à l'antisémitisme, au sexisme, à l'homophobie, aux "
    "menaces, au harcèlement ou à la désinformation.\n"
    "- N'émets aucun jugement personnel ; résume ce que disent les sources, de façon factuelle.\n"
    "- Si tu trouves des homonymes ou des informations contradictoires, indique-le dans \"avertissements\" et mets "
    "homonymes_possibles à true.\n"
    "- Si tu ne trouves rien de solide, renvoie \"faits\": [] et explique-le dans \"avertissements\".\n"
    "- Pour une personnalité connue, cherche plusieurs fois (nom + condamnation, nom + procès, nom + chaîne YouTube) "
    "avant de conclure qu'il n'y a rien.\n"
    "- N'écris rien d'autre : appelle seulement l'outil.";

// The closing text of the discovery prompt: 24 lines joined by line feeds.
constexpr std::string_view kDiscoveryClosing =
    ".\n"
    "Cherche PARTOUT dans le monde et dans toutes les langues (anglais, français, espagnol, allemand…), pas seulement "
    "en France.\n"
    "Rédige tes résumés et motifs en français, mais garde les noms et identifiants tels quels.\n"
    "\n"
    "Quand tu as fini tes recherches, appelle l'outil « rendre_resultat » avec un objet de cette forme :\n"
    "{\n"
    "  \"refus\": null,\n"
    "  \"listes\": [{\n"
    "    \"titre\": \"titre du rapport ou de l'article\",\n"
    "    \"auteur\": \"organisation ou média\",\n"
    "    \"type_auteur\": \"association|média|observatoire|institution|chercheur\",\n"
    "    \"url\": \"https://…\",\n"
    "    \"date\": \"AAAA-MM-JJ ou AAAA\",\n"
    "    \"resume\": \"ce que dit la source, en une ou deux phrases neutres\",\n"
    "    \"elements\": [{\"nom\": \"…\", \"plateforme\": \"youtube|bluesky|x|autre\", \"identifiant\": \"@handle, nom "
    "de chaîne ou lien\", \"motif_cite\": \"ce que la source leur reproche, fidèlement\"}]\n"
    "  }],\n"
    "  \"avertissements\": [\"…\"]\n"
    "}\n"
    "Règles strictes :\n"
    "- Ne liste QUE des éléments explicitement nommés dans la source citée. N'ajoute rien de toi-même, ne déduis "
    "rien.\n"
    "- Chaque liste doit avoir l'URL d'une page que tu as réellement consultée.\n"
    "- Pas de particuliers : seulement des personnalités publiques, médias, chaînes ou comptes notoires.\n"
    "- Privilégie les sources récentes et reconnues. Signale dans \"avertissements\" les sources anciennes ou "
    "contestées.\n"
    "- Varie les pays et les langues des sources. Au plus 8 listes et 15 éléments par liste.";

// run compares each tool_use block's name with this value to find the record, so the prompts and
// the tool list must use the same name.
constexpr std::string_view kResultTool = "rendre_resultat";
constexpr std::string_view kResultToolDescription =
    "Rend le résultat final de la recherche sous forme structurée. À appeler une seule fois, à la fin.";
// kUnreadableRecord is used when JSON objects were found but none decoded. kNoRecord is used when
// none were found, and is followed by the start of the trimmed answer and a closing guillemet.
constexpr std::string_view kUnreadableRecord =
    "fiche illisible. Réessaie, ou choisis le modèle Opus dans les Réglages.";
constexpr std::string_view kNoRecord = "aucune fiche dans la réponse. Début de la réponse : « ";
constexpr std::size_t kQuotedCharacters = 240;

// The text under `key` when it is one, else nullptr.
const std::string* textAt(const json& object, const char* key) {
  // The pointer refers into `object` and is valid only as long as that object is. A number under
  // `key` gives nullptr, just like a missing key.
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// An array whose elements are all objects; anything else reads as empty.
json objectArray(const json& object, const char* key) {
  // All or nothing: one non-object element empties the whole array. The result is a copy, which
  // run also sends back as the assistant's turn.
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return json::array();
  for (const auto& element : *found) {
    if (!element.is_object()) return json::array();
  }
  return *found;
}

std::string normalizedAddress(const std::string& url) {
  // Unicode lower case: addresses name accented paths and hosts ("Été", "ÉCOLE.fr").
  std::string address;
  icu::UnicodeString::fromUTF8(url).toLower(icu::Locale::getRoot()).toUTF8String(address);
  for (const std::string_view prefix : {"https://", "http://", "www.", "m."}) {
    if (address.starts_with(prefix)) address.erase(0, prefix.size());
  }
  if (const auto cut = address.find_first_of("?#"); cut != std::string::npos) address.erase(cut);
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

// The answer's objects are tried from the largest to the smallest. An object that does not parse,
// is not an object, or has none of the marker keys is skipped, and so is one whose decoder throws.
// The first successful decode wins.
template <typename T, typename Decode>
T decodeAnswer(const std::string& answer, std::initializer_list<const char*> markers, Decode decode) {
  auto candidates = ResearchService::jsonObjects(answer);
  std::vector<std::pair<std::size_t, std::string>> bySize;
  for (auto& candidate : candidates) bySize.emplace_back(UnicodeText::characterCount(candidate), std::move(candidate));
  // Longest first, so the full record is tried before smaller objects such as those found inside
  // an unclosed one. The sort is stable, so objects of equal size keep their order in the text.
  std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [size, candidate] : bySize) {
    const json object = json::parse(candidate, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object()) continue;
    // The decoders accept any object, so without this test an unrelated object like {"a":1} would
    // decode as an empty record.
    if (std::none_of(markers.begin(), markers.end(), [&](const char* key) { return object.contains(key); })) continue;
    try {
      return decode(object);
    } catch (const std::exception&) {
    }
  }
  if (!bySize.empty()) throw ResearchError::badAnswer(std::string(kUnreadableRecord));
  throw ResearchError::badAnswer(std::string(kNoRecord) +
                                 UnicodeText::prefix(UnicodeText::trimmed(answer), kQuotedCharacters) + " »");
}

}  // namespace

namespace APIKeyStore {
// Any exception from the keychain reads as "no key". run treats that the same way as an empty key.
std::optional<std::string> load(Keychain& keychain) {
  try {
    return keychain.find(kService, kAccount);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace APIKeyStore

// For status 429 and message "quota", what() is "Erreur de l'API (429) : quota" while detail()
// holds "quota" alone.
ResearchError ResearchError::http(int status, const std::string& message) {
  return ResearchError(Kind::http, status, message, "Erreur de l'API (" + std::to_string(status) + ") : " + message);
}

ResearchError ResearchError::badAnswer(const std::string& detail) {
  return ResearchError(Kind::badAnswer, 0, detail, "Réponse inattendue de l'IA : " + detail);
}

ResearchError ResearchError::noKey() {
  return ResearchError(Kind::noKey, 0, {}, "Ajoute ta clé API Claude dans Réglages → Recherche IA.");
}

ResearchService::ResearchService(Configuration configuration) : configuration_(std::move(configuration)) {
  while (!configuration_.endpoint.empty() && configuration_.endpoint.back() == '/') configuration_.endpoint.pop_back();
  if (!isAllowedServiceAddress(configuration_.endpoint)) {
    throw std::invalid_argument(
        "L'adresse du service doit commencer par https:// (http:// n'est permis que vers cette machine).");
  }
}

ResearchService::ResearchService() : ResearchService(Configuration{}) {}

std::string ResearchService::verificationPrompt(const std::string& name) {
  return std::string(kVerificationOpening) + name + std::string(kVerificationClosing);
}

std::string ResearchService::discoveryPrompt(const std::string& theme, const std::string& platform) {
  return std::string(kDiscoveryOpening) + platform + std::string(kDiscoveryMiddle) + theme +
         std::string(kDiscoveryClosing);
}

// The key is loaded on every call, so a key changed in the keychain applies to the next exchange
// without rebuilding the service.
std::pair<std::string, std::set<std::string>> ResearchService::run(const std::string& prompt,
                                                                   const std::string& model) const {
  const auto key = APIKeyStore::load(*configuration_.keychain);
  if (!key || key->empty()) throw ResearchError::noKey();

  json messages = json::array({{{"role", "user"}, {"content", prompt}}});
  // The result tool's schema accepts any object, so its input is whatever record the model writes.
  // The web search is limited to kMaximumSearches uses.
  const json tools =
      json::array({{{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", kMaximumSearches}},
                   {{"name", kResultTool},
                    {"description", kResultToolDescription},
                    {"input_schema", {{"type", "object"}, {"additionalProperties", true}}}}});
  std::string answer;
  std::set<std::string> sources;
  std::optional<std::string> toolInput;

  // turn counts from 0, so onRequest receives 1 to kMaximumRequests.
  for (int turn = 0;; ++turn) {
    const json body = {{"model", model}, {"max_tokens", kMaximumTokens}, {"messages", messages}, {"tools", tools}};
    HttpRequest request;
    request.method = "POST";
    request.url = configuration_.endpoint + "/v1/messages";
    request.headers = {{"content-type", "application/json"}, {"x-api-key", *key}, {"anthropic-version", "2023-06-01"}};
    request.body = body.dump();
    request.timeout = kTimeout;
    if (configuration_.onRequest) configuration_.onRequest(turn + 1);
    const HttpResponse response = configuration_.http->send(request);

    // Parsing comes before the status check. A non-JSON body, even on an error status, throws
    // nlohmann's parse error rather than ResearchError::http, and a JSON value that is not an
    // object gives badAnswer.
    const json reply = json::parse(response.body);  // not JSON: the parser's error, unchanged
    if (!reply.is_object()) throw ResearchError::badAnswer("format illisible");
    // For any non-2xx status, the message comes from error.message when that is text; otherwise it
    // stays "erreur inconnue".
    if (response.status < 200 || response.status > 299) {
      std::string message = "erreur inconnue";
      if (const auto error = reply.find("error"); error != reply.end() && error->is_object()) {
        if (const auto* text = textAt(*error, "message")) message = *text;
      }
      throw ResearchError::http(response.status, message);
    }

    const json content = objectArray(reply, "content");
    for (const auto& block : content) {
      const auto* type = textAt(block, "type");
      if (type == nullptr) continue;
      if (*type == "text") {
        // The text blocks are joined with no separator.
        if (const auto* text = textAt(block, "text")) answer += *text;
        const auto citations = block.find("citations");
        if (citations != block.end() && citations->is_array()) {
          for (const auto& citation : *citations) {
            if (!citation.is_object()) continue;
            if (const auto* url = textAt(citation, "url")) sources.insert(*url);
          }
        }
      } else if (*type == "tool_use") {
        const auto* name = textAt(block, "name");
        const auto input = block.find("input");
        // A later call to the result tool overwrites an earlier one. dump() throws on invalid
        // UTF-8 under nlohmann's default handler, and that input is then ignored.
        if (name != nullptr && *name == kResultTool && input != block.end()) {
          try {
            toolInput = input->dump();
          } catch (const json::exception&) {
          }
        }
      } else if (*type == "web_search_tool_result") {
        for (const auto& result : objectArray(block, "content")) {
          if (const auto* url = textAt(result, "url")) sources.insert(*url);
        }
      }
    }

    // Any stop reason other than "pause_turn", including a missing one, ends the exchange.
    const auto* stopReason = textAt(reply, "stop_reason");
    if (stopReason == nullptr || *stopReason != "pause_turn") break;
    // The paused turn goes back as the assistant's message so the API can resume it. Its text is
    // dropped, while sources and toolInput carry over to the next turn.
    messages.push_back({{"role", "assistant"}, {"content", content}});
    answer.clear();
    // The limit is checked after the turn is queued and its text cleared, so the exchange never
    // exceeds kMaximumRequests requests.
    if (turn + 1 >= kMaximumRequests) break;
  }
  // The result tool's input is preferred; the text is used only when the tool was never called.
  return {toolInput.value_or(answer), std::move(sources)};
}

VerificationResult ResearchService::verify(const std::string& name, const std::string& model) const {
  const auto [answer, sources] = run(verificationPrompt(name), model);
  auto result = decodeAnswer<VerificationResult>(answer, {"faits", "refus", "nom"}, decodeVerificationResult);
  // A fact without a source address is marked false, overriding any sourceVerifiee the model
  // wrote.
  for (auto& fact : result.faits) fact.sourceVerifiee = fact.sourceUrl && matches(*fact.sourceUrl, sources);
  return result;
}

DiscoveryResult ResearchService::discover(const std::string& theme, const std::string& platform,
                                          const std::string& model) const {
  const auto [answer, sources] = run(discoveryPrompt(theme, platform), model);
  auto result = decodeAnswer<DiscoveryResult>(answer, {"listes", "refus"}, decodeDiscoveryResult);
  // The decoder has already rejected lists without a url, so every list here has an address to
  // compare.
  for (auto& list : result.listes) list.sourceVerifiee = matches(list.url, sources);
  return result;
}

// Code fences are removed first, "```json" before "```", so the word "json" does not remain.
// Braces and quotes inside strings, including escaped quotes, do not count. Example: 'voici
// {"a":{"b":"}"}} fin' gives the single object '{"a":{"b":"}"}}'.
std::vector<std::string> ResearchService::jsonObjects(std::string_view input) {
  std::string text(input);
  for (const std::string_view fence : {"```json", "```"}) {
    // The search resumes at `at`, because the erase moved the following text back to that
    // position.
    for (auto at = text.find(fence); at != std::string::npos; at = text.find(fence, at)) text.erase(at, fence.size());
  }
  std::vector<std::string> objects;
  std::size_t position = 0;
  while (position < text.size()) {
    if (text[position] != '{') {
      ++position;
      continue;
    }
    bool inString = false, escape = false, closed = false;
    int depth = 0;
    std::size_t end = position;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (inString) {
        if (escape) {
          escape = false;
        } else if (c == '\\') {
          escape = true;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (depth == 1) {
          closed = true;
          break;
        }
        --depth;
      }
    }
    if (closed) {
      objects.push_back(text.substr(position, end - position + 1));
      position = end + 1;
    } else {
      // Example: '{"x": {"a":1}' never closes from its first brace, but the rescan from the next
      // position finds '{"a":1}'.
      ++position;  // an unclosed object: look again inside it
    }
  }
  return objects;
}

// Each source is normalized again on every call, so the cost grows with the number of sources
// times their length.
bool ResearchService::matches(const std::string& url, const std::set<std::string>& sources) {
  const std::string target = normalizedAddress(url);
  return std::any_of(sources.begin(), sources.end(),
                     [&](const std::string& source) { return normalizedAddress(source) == target; });
}

}  // namespace iridane
