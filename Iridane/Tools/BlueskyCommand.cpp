// iridanectl bluesky: the account's session, its timeline and notifications (analysed or not),
// the actions on other accounts, and the moderation passes with their journal.

#include "CommandLine.hpp"
#include "Platform/Iso8601.hpp"
#include "Platform/Keychain.hpp"
#include "Sources/Services/BlueskyClient.hpp"

#include <termios.h>
#include <unistd.h>

#include <iomanip>
#include <iostream>

namespace iridane::cli {

namespace {

using nlohmann::json;

// The Bluesky session kept in the keychain, with the service it belongs to.
constexpr const char* kBlueskyKeychainService = "Iridane.bluesky";
// One fixed account under the service, so only one Bluesky session is kept at a time.
constexpr const char* kBlueskyKeychainAccount = "session";

struct StoredSession {
  std::string service;
  BlueskyClient::Session session;
};

std::optional<StoredSession> loadStoredSession() {
  const auto secret = Keychain::standard()->find(kBlueskyKeychainService, kBlueskyKeychainAccount);
  if (!secret) return std::nullopt;
  // Unparsable JSON gives a discarded value instead of throwing. Any exception from the reads
  // below turns into no session.
  const json stored = json::parse(*secret, nullptr, /*allow_exceptions=*/false);
  try {
    return StoredSession{decodeString(ObjectReader(stored).required("service"), "service"),
                         decodeSession(ObjectReader(stored).required("session"))};
  } catch (const std::exception&) {
    // A corrupt or incomplete entry behaves as if no one were logged in.
    return std::nullopt;
  }
}

bool storeSession(const std::string& service, const BlueskyClient::Session& session) {
  // The stored object uses the same "service" and "session" keys that `loadStoredSession` reads
  // back.
  return Keychain::standard()->store(kBlueskyKeychainService, kBlueskyKeychainAccount, "Session Bluesky (Iridane)",
                                     json{{"service", service}, {"session", session}}.dump());
}

// The app password: typed without echo on a terminal, else the first line of stdin.
std::string readPassword() {
  std::string password;
  if (::isatty(STDIN_FILENO) == 1) {
    std::cerr << "Mot de passe d'application : " << std::flush;
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    // Only echo is turned off; line mode stays, so `getline` still ends on Enter.
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    std::getline(std::cin, password);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // Enter was not echoed, so a newline keeps later messages off the prompt's line.
    std::cerr << "\n";
  } else {
    std::getline(std::cin, password);
  }
  // A Windows-style line ending is trimmed: "secret\r" becomes "secret".
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

// A client on the stored session, whose renewals replace the stored one.
std::unique_ptr<BlueskyClient> storedClient() {
  const auto stored = loadStoredSession();
  if (!stored) throw Failure("Non connecté à Bluesky. Lance d'abord « iridanectl bluesky login --identifier … ».");
  auto client = std::make_unique<BlueskyClient>(stored->session, stored->service);
  // The service is copied so the observer does not refer to `stored` after this function returns.
  const std::string service = stored->service;
  // Only a renewed session is written; an empty one leaves the keychain entry as it is.
  client->setSessionObserver([service](const std::optional<BlueskyClient::Session>& session) {
    if (session) storeSession(service, *session);
  });
  return client;
}

void printPosts(const std::vector<FeedPost>& posts, const Options& options) {
  std::unique_ptr<ToxicityClassifier> classifier;
  // The classifier is built only with --analyze; otherwise every post has no detections.
  if (options.analyze) classifier = makeClassifier(options);
  for (const auto& post : posts) {
    const auto detections = classifier ? classifier->analyze(post.text) : std::vector<Detection>{};
    if (options.jsonOutput) {
      nlohmann::ordered_json line = {{"id", post.id},
                                     {"author", post.author.handle},
                                     {"createdAt", Iso8601::format(post.createdAt, Iso8601::Fraction::milliseconds)},
                                     {"source", toString(post.source)},
                                     {"text", post.text}};
      // Only the detections array of `resultJson` is kept, and without --analyze the key is
      // absent.
      if (classifier) line["detections"] = resultJson(post.text, detections)["detections"];
      std::cout << line.dump() << "\n";
      continue;
    }
    std::cout << "@" << post.author.handle << " — " << Iso8601::format(post.createdAt, Iso8601::Fraction::none) << " ("
              << toString(post.source) << ")\n"
              << post.text << "\n";
    for (const auto& detection : detections) {
      // A score of 0.873 prints as 0.87. The fixed format stays set on std::cout for later output.
      std::cout << "  ⚠ " << toString(detection.category) << " " << std::fixed << std::setprecision(2)
                << detection.score << " : " << detection.trigger << "\n";
    }
    std::cout << "\n";
  }
}

// Runs one action, with the client's failures as the command's.
int blueskyAction(const std::function<void()>& action) {
  // The four listed failure kinds become Failure with a readable message; any other exception
  // passes through unchanged.
  try {
    action();
    return 0;
  } catch (const BlueskyClient::ClientError& error) {
    throw Failure(error.what());
  } catch (const HttpTransportError& error) {
    throw Failure(error.what());
  } catch (const nlohmann::json::exception&) {
    throw Failure("réponse illisible du serveur Bluesky.");
  } catch (const DecodingError& error) {
    throw Failure(std::string("réponse illisible du serveur Bluesky : ") + error.what());
  }
}

// Only spaces and tabs count as blank, and an empty string is blank too.
bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

void login(const Options& options) {
  if (!options.identifier) throw UsageError("bluesky login attend --identifier HANDLE.");
  if (blank(*options.identifier)) throw UsageError("bluesky login : l'identifiant est vide.");
  const std::string service = options.service.value_or(BlueskyClient::kDefaultBase);
  std::unique_ptr<BlueskyClient> client;
  try {
    // The constructor's rejection of the service address becomes a command failure before anything
    // is read or sent.
    client = std::make_unique<BlueskyClient>(std::nullopt, service);
  } catch (const std::invalid_argument& error) {
    throw Failure(error.what());
  }
  // The session could not be kept: better to say so before the password leaves this machine.
  if (!Keychain::standard()->isReachable()) {
    throw Failure(
        "aucun service de secrets n'est joignable (GNOME Keyring, KWallet…) : la session ne pourrait pas être "
        "gardée. Rien n'a été envoyé ; ouvre une session de bureau ou démarre le trousseau, puis réessaie.");
  }
  // The password is read only once the keychain is known to be reachable.
  const std::string password = readPassword();
  // An empty password stops here without a request.
  if (password.empty()) throw Failure("mot de passe vide : rien n'a été envoyé.");
  const auto session = client->login(*options.identifier, password);
  // Storing happens after a successful login, so a failure here follows a session the server has
  // already opened.
  if (!storeSession(service, session)) throw Failure("impossible d'enregistrer la session dans le trousseau.");
  std::cout << "Connecté en tant que @" << session.handle << " (" << session.did << ").\n";
}

void logout() {
  // Server-side logout happens only when a session is stored. If it throws, the keychain entry is
  // not removed.
  if (const auto stored = loadStoredSession()) BlueskyClient(stored->session, stored->service).logout();
  if (!Keychain::standard()->remove(kBlueskyKeychainService, kBlueskyKeychainAccount)) {
    throw Failure("impossible de supprimer la session du trousseau (service de secrets injoignable ?) : "
                  "elle y est peut-être encore.");
  }
  std::cout << "Déconnecté de Bluesky.\n";
}

// A sub-command of bluesky whose action runs on `options`.
CLI::App* addAction(CLI::App& bluesky, Runner& selected, const std::string& name, const std::string& summary,
                    const std::shared_ptr<Options>& options, std::function<void(const Options&)> action) {
  // The shared options are filled by the parser before the runner is called; the inner lambda runs
  // synchronously, so capturing by reference is enough.
  return addCommand(bluesky, name, summary, selected,
                    [options, action = std::move(action)] { return blueskyAction([&] { action(*options); }); });
}

}  // namespace

void addBlueskyCommand(CLI::App& app, Runner& selected) {
  // The parent command has no action of its own, and exactly one sub-command must be given.
  auto* bluesky = addCommand(app, "bluesky", "le compte Bluesky : session, fils, blocages", selected, nullptr);
  bluesky->require_subcommand(1);

  auto loginOptions = std::make_shared<Options>();
  auto* loginCommand = addAction(*bluesky, selected, "login", "se connecte avec un mot de passe d'application",
                                 loginOptions, login);
  loginCommand
      ->add_option_function<std::string>(
          "--identifier", [loginOptions](const std::string& handle) { loginOptions->identifier = handle; },
          "identifiant (alice.bsky.social) ou adresse")
      ->type_name("HANDLE");
  loginCommand
      ->add_option_function<std::string>(
          "--service", [loginOptions](const std::string& url) { loginOptions->service = url; },
          "serveur du compte (https://bsky.social/xrpc)")
      ->type_name("URL");
  loginCommand->footer(
      "Le mot de passe d'application est lu sans écho sur un terminal, sinon sur la\n"
      "première ligne de l'entrée standard. La session est gardée dans le trousseau\n"
      "(service « Iridane.bluesky »), jamais dans un fichier en clair.");

  addAction(*bluesky, selected, "logout", "se déconnecte et oublie la session", std::make_shared<Options>(),
            [](const Options&) { logout(); });

  // The two commands share one shape; `name` chooses the summary and whether the timeline or the
  // interactions are fetched.
  for (const std::string name : {"timeline", "notifications"}) {
    auto options = std::make_shared<Options>();
    auto* command = addAction(*bluesky, selected, name,
                              name == "timeline" ? "les publications du fil" : "les réponses et mentions reçues",
                              options, [name](const Options& options) {
                                auto client = storedClient();
                                // Without --limit, 30 posts are requested.
                                const int limit = options.limit.value_or(30);
                                printPosts(name == "timeline" ? client->timeline(limit) : client->interactions(limit),
                                           options);
                              });
    command
        ->add_option_function<std::string>(
            "--limit", [options](const std::string& text) { options->limit = wholeNumber("--limit", text, 100); },
            "nombre de publications, de 1 à 100 (30)")
        ->type_name("N");
    command->add_flag("--analyze", options->analyze, "ajoute les détections de chaque publication");
    command->add_flag("--json", options->jsonOutput, "un objet JSON par publication");
    addClassifierOptions(*command, *options);
  }

  auto profiles = std::make_shared<Options>();
  addAction(*bluesky, selected, "profiles", "les profils de comptes, un objet JSON par compte", profiles,
            [](const Options& options) {
              // Each author is written as a JSON object of its own, one per line.
              for (const auto& [did, author] : storedClient()->profiles(options.texts)) {
                nlohmann::json line = author;
                std::cout << line.dump() << "\n";
              }
            })
      ->add_option("DID", profiles->texts, "identifiants des comptes (did:plc:…)")
      ->required();

  // The actions on one account or one post: each argument is required, in its place.
  const auto single = [&](const std::string& name, const std::string& summary,
                          std::vector<std::pair<std::string, std::string>> arguments,
                          std::function<void(BlueskyClient&, const Options&)> act) {
    auto options = std::make_shared<Options>();
    // `texts` is sized before the options are added, so each positional argument writes its own
    // slot by index; "like URI CID" fills texts[0] and texts[1].
    options->texts.resize(arguments.size());
    // A fresh client on the stored session is made each time the command runs.
    auto* command = addAction(*bluesky, selected, name, summary, options,
                              [act = std::move(act)](const Options& options) { act(*storedClient(), options); });
    for (std::size_t index = 0; index < arguments.size(); ++index) {
      command
          ->add_option_function<std::string>(
              arguments[index].first, [options, index](const std::string& value) { options->texts[index] = value; },
              arguments[index].second)
          ->required();
    }
  };
  // Argument descriptions shared by the commands that act on an account or a post.
  const std::pair<std::string, std::string> account{"DID", "le compte (did:plc:…)"};
  const std::pair<std::string, std::string> post{"URI", "l'adresse de la publication (at://…)"};
  const std::pair<std::string, std::string> cid{"CID", "son CID"};
  single("block", "bloque un compte ; écrit l'adresse du blocage", {account},
         [](BlueskyClient& client, const Options& options) { std::cout << client.block(options.texts[0]) << "\n"; });
  single("unblock", "lève un blocage", {{"URI", "l'adresse du blocage (at://…)"}},
         [](BlueskyClient& client, const Options& options) { client.unblock(options.texts[0]); });
  single("mute", "masque un compte", {account},
         [](BlueskyClient& client, const Options& options) { client.mute(options.texts[0]); });
  single("unmute", "ne masque plus un compte", {account},
         [](BlueskyClient& client, const Options& options) { client.unmute(options.texts[0]); });
  single("like", "aime une publication ; écrit l'adresse du « j'aime »", {post, cid},
         [](BlueskyClient& client, const Options& options) {
           std::cout << client.like(options.texts[0], options.texts[1]) << "\n";
         });
  single("repost", "republie une publication ; écrit son adresse", {post, cid},
         [](BlueskyClient& client, const Options& options) {
           std::cout << client.repost(options.texts[0], options.texts[1]) << "\n";
         });

  // The moderation commands write their own errors and give their own exit status.
  auto moderateOptions = std::make_shared<Options>();
  // Not wrapped in `blueskyAction`; `blueskyModerate` returns the exit status itself.
  auto* moderate =
      addCommand(*bluesky, "moderate", "une passe de modération sur les notifications", selected,
                 [moderateOptions] { return blueskyModerate(*storedClient(), moderateOptions->moderation); });
  moderate->add_flag("--watch", moderateOptions->moderation.watch, "recommence à chaque intervalle, jusqu'à Ctrl+C");
  moderate->add_flag("--dry-run", moderateOptions->moderation.dryRun, "décide et rapporte, sans agir ni enregistrer");
  moderate->add_flag("--json", moderateOptions->moderation.json, "un objet JSON par décision");
  moderate
      ->add_option_function<std::string>(
          "--settings", [moderateOptions](const std::string& path) { moderateOptions->moderation.settings = path; },
          "réglages à utiliser au lieu de ceux d'Iridane")
      ->type_name("FICHIER");
  moderate->footer(
      "Lit les notifications (et le fil), puis masque, met en sourdine ou bloque\n"
      "selon les réglages ; chaque action est consignée au journal de modération.");

  auto journalOptions = std::make_shared<Options>();
  // The journal needs no session; no client is created.
  auto* journal = addCommand(*bluesky, "journal", "le journal de modération, du plus ancien au plus récent", selected,
                             [journalOptions] { return blueskyJournal(journalOptions->moderation); });
  journal->add_flag("--json", journalOptions->moderation.json, "un objet JSON par entrée");

  auto undoOptions = std::make_shared<Options>();
  // `texts[0]` is bound by reference when the option is added, so `texts` is resized before that
  // call and not afterwards.
  auto* undo = addCommand(
      *bluesky, "undo", "annule une entrée du journal (débloque, réactive)", selected,
      [undoOptions] { return blueskyUndo(*storedClient(), undoOptions->texts.at(0), undoOptions->moderation); });
  undoOptions->texts.resize(1);
  undo->add_option("ID", undoOptions->texts[0], "l'identifiant de l'entrée, tel que le journal l'écrit")->required();
}

}  // namespace iridane::cli
