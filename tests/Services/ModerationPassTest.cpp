/*
 * Tests the moderation pass end to end against a scripted local XRPC server, a temporary data
 * folder and a clock that only moves when the pass waits. Harness wires these together: by default
 * the server returns an empty timeline, the hateful-reply notifications, the troll's profile and a
 * successful block record, and each test rescripts only what it changes. Tests drive either
 * ModerationPass::run through Harness::pass or the command functions that print and return a
 * status, then inspect the requests received and the state saved in the folder. The last test
 * calls decide directly, one post per rule, with no network.
 */
#include "Sources/Services/ModerationPass.hpp"

#include "Platform/FileManager.hpp"
#include "Sources/Services/Lexicon.hpp"
#include "Sources/Services/LexiconClassifier.hpp"
#include "Tools/BlueskyModerateCommand.hpp"

#include "support/TempDir.hpp"
#include "support/XrpcServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace iridane {

// Actions read as their raw text in failures.
void PrintTo(ActionKind kind, std::ostream* out) { *out << toString(kind); }

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::XrpcServer;

// The signed-in account; its did is the repo that every block and unblock must name.
const BlueskyClient::Session kAlice{"eyJ.access-alice", "eyJ.refresh-alice", "did:plc:k355l6ob46bbbgyeep6woic5",
                                    "alice.test"};
const std::string kTroll = "did:plc:troll7hq2zkx4c6v3rtyu5mn";
// Every date in these tests is set relative to this instant.
const Date kNow = *Iso8601::parse("2026-12-16T08:00:00Z", Iso8601::Fraction::none);

// The pass's clock: fixed, and a wait only moves it on.
class FixedClock final : public ModerationClock {
 public:
  Date now() const override { return now_; }
  // Records each wait and advances the clock by it instead of sleeping, so a pass takes no real
  // time. It returns false, meaning interrupted, when the number of waits so far equals
  // interruptedAtWait: with 2, the first wait returns true and the second false. With 0 it never
  // does, since the count is at least 1 after the push.
  bool sleepFor(std::chrono::milliseconds duration) override {
    slept.push_back(duration);
    now_ += duration;
    return slept.size() != interruptedAtWait;
  }
  // No stop is requested outside a wait.
  bool stopRequested() const override { return false; }
  std::vector<std::chrono::milliseconds> slept;
  std::size_t interruptedAtWait = 0;  // Ctrl+C during that wait (1 for the first); never with 0

 private:
  Date now_ = kNow;
};

std::string fixtureText(const std::string& name) {
  // Reads a whole file from the bluesky fixtures folder as text, for scripting raw server answers.
  std::ifstream file(std::string(IRIDANE_TEST_DATA) + "/bluesky/" + name);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}
json fixture(const std::string& name) { return json::parse(fixtureText(name)); }

// A hostile reply from a stranger, written like the fixture's.
json reply(const std::string& did, const std::string& text, const std::string& createdAt) {
  // Copies the fixture's first notification and swaps in author, text and date. The did's last six
  // characters build the post URI and handle, so dids need six or more characters and must differ
  // in their tail. For example, did:plc:raider0xq7k2 gives handle 0xq7k2.test and a URI ending in
  // 3n4r0xq7k2.
  json item = fixture("moderation/listNotifications-hateful-reply.json")["notifications"][0];
  item["uri"] = "at://" + did + "/app.bsky.feed.post/3n4r" + did.substr(did.size() - 6);
  item["author"]["did"] = did;
  item["author"]["handle"] = did.substr(did.size() - 6) + ".test";
  item["record"]["text"] = text;
  item["record"]["createdAt"] = createdAt;
  return item;
}
json profile(const std::string& did, const std::string& createdAt, int followers) {
  // Same approach for a profile: the fixture's first profile with a new did, handle, creation date
  // and follower count.
  json item = fixture("moderation/getProfiles-troll.json")["profiles"][0];
  item["did"] = did;
  item["handle"] = did.substr(did.size() - 6) + ".test";
  item["createdAt"] = createdAt;
  item["followersCount"] = followers;
  return item;
}

std::vector<XrpcServer::Received> sentTo(XrpcServer& server, const std::string& nsid) {
  // Keeps the received requests for one method, in arrival order, so tests can count and inspect
  // them.
  std::vector<XrpcServer::Received> found;
  for (auto& request : server.received()) {
    if (request.nsid == nsid) found.push_back(request);
  }
  return found;
}

// Compiling the shipped lexicon takes a while; one for all the tests.
const LexiconClassifier& shippedClassifier() {
  // A function-local static: built on the first call and shared by every later test.
  static const LexiconClassifier classifier(Lexicon::shipped());
  return classifier;
}

// A signed-in account on the test server, a data folder and a fixed clock.
struct Harness {
  // Declared before client and files, whose initialisers read server.base() and folder.path();
  // members are built in declaration order, so moving these below would use them before they
  // exist.
  TempDir folder;
  XrpcServer server;
  BlueskyClient client{kAlice, server.base()};
  FixedClock clock;
  const LexiconClassifier& classifier = shippedClassifier();
  ModerationFiles files{folder.path()};

  Harness() {
    // Default answers. Each test rescripts only the methods whose answers it needs to change.
    server.script("app.bsky.feed.getTimeline", {{200, R"({"feed":[]})"}});
    server.script("app.bsky.notification.listNotifications",
                  {{200, fixtureText("moderation/listNotifications-hateful-reply.json")}});
    server.script("app.bsky.actor.getProfiles", {{200, fixtureText("moderation/getProfiles-troll.json")}});
    server.script("com.atproto.repo.createRecord", {{200, fixtureText("createRecord-block.json")}});
  }

  ModerationPass::Summary pass(bool dryRun = false, ModerationSettings settings = {}) {
    // State is loaded from disk on every call, so each pass starts from what the previous one
    // saved.
    ModerationState state = files.loadState();
    ModerationPass moderation(client, classifier, clock, {settings, {}, {}});
    // The callback saves each state the pass hands it, so progress made before an exception
    // survives, as the network-failure test relies on.
    return moderation.run(state, dryRun, {}, [&](const ModerationState& current) { files.saveState(current); });
  }

  int command(ModerationCommandOptions options, std::string& out, std::string& err) {
    // The command always works in the harness folder, whatever the options held.
    options.dataFolder = folder.path();
    std::ostringstream output, errors;
    const int status = blueskyModerate(client, options, clock, output, errors);
    out = output.str();
    err = errors.str();
    return status;
  }
};

TEST(ModerationPassTest, AHatefulReplyFromAStrangerIsBlockedOnceAndJournaled) {
  Harness h;
  const auto first = h.pass();
  EXPECT_EQ(first.decided, 1);  // the like is not a post to judge
  EXPECT_EQ(first.blocked, 1);

  // Exactly one profile lookup, for the troll alone, precedes the block.
  const auto profiles = sentTo(h.server, "app.bsky.actor.getProfiles");
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].query, (std::multimap<std::string, std::string>{{"actors", kTroll}}));
  const auto blocks = sentTo(h.server, "com.atproto.repo.createRecord");
  ASSERT_EQ(blocks.size(), 1u);
  // The block is created in the account's own repo, in the block collection, with the troll as
  // subject.
  const json body = json::parse(blocks[0].body);
  EXPECT_EQ(body["repo"], kAlice.did);
  EXPECT_EQ(body["collection"], "app.bsky.graph.block");
  EXPECT_EQ(body["record"]["subject"], kTroll);

  const ModerationState state = h.files.loadState();
  ASSERT_EQ(state.journal.size(), 1u);
  const JournalEntry& entry = state.journal[0];
  EXPECT_EQ(entry.action, ActionKind::blocage);
  EXPECT_EQ(entry.author.did, kTroll);
  EXPECT_EQ(entry.postSource, FeedPost::Source::reply);
  EXPECT_EQ(entry.blockRecordURI, fixture("createRecord-block.json")["uri"].get<std::string>());
  EXPECT_TRUE(entry.isStrike);
  EXPECT_EQ(entry.status, JournalEntry::Status::actif);
  ASSERT_FALSE(entry.detections.empty());
  EXPECT_EQ(entry.detections[0].category, Category::haine);
  EXPECT_FALSE(entry.reasons.empty());

  // The same notification again: seen, nothing new on the network or in the journal.
  const auto second = h.pass();
  EXPECT_EQ(second.decided, 0);
  EXPECT_EQ(sentTo(h.server, "com.atproto.repo.createRecord").size(), 1u);
  EXPECT_EQ(sentTo(h.server, "app.bsky.actor.getProfiles").size(), 1u);
  EXPECT_EQ(h.files.loadState().journal.size(), 1u);
}

TEST(ModerationPassTest, TheAccountsOwnPostsAreNeverJudged) {
  Harness h;
  json timeline = fixture("getTimeline.json");
  // Every timeline item gets a plainly hateful text, so any judgement of them would show as a
  // decision, a profile lookup or a journal entry.
  for (auto& item : timeline["feed"]) item["post"]["record"]["text"] = "Retourne d'où tu viens, sous-race";
  h.server.script("app.bsky.feed.getTimeline", {{200, timeline.dump()}});
  h.server.script("app.bsky.notification.listNotifications", {{200, R"({"notifications":[]})"}});
  const auto summary = h.pass();
  // Both items are read, yet none is decided.
  EXPECT_EQ(summary.read, 2);
  EXPECT_EQ(summary.decided, 0);
  EXPECT_TRUE(sentTo(h.server, "app.bsky.actor.getProfiles").empty());
  EXPECT_TRUE(h.files.loadState().journal.empty());
}

TEST(ModerationPassTest, ADryRunReportsItsDecisionsAndWritesNothing) {
  Harness h;
  ModerationCommandOptions options;
  options.dryRun = true;
  options.json = true;
  std::string out, err;
  ASSERT_EQ(h.command(options, out, err), 0) << err;

  // A dry run may only read: any other method would be a write on the network.
  for (const auto& request : h.server.received()) EXPECT_EQ(request.method, "GET") << request.nsid;
  // No state file is written, yet the settings file exists afterwards with the defaults.
  EXPECT_FALSE(std::filesystem::exists(h.files.statePath()));
  EXPECT_EQ(h.files.loadSettings(), ModerationSettings{});  // written with the defaults on first use
  // With json set, each decision is printed as one JSON line; the first is parsed here.
  const json line = json::parse(out.substr(0, out.find('\n')));
  EXPECT_EQ(line["post"], fixture("moderation/listNotifications-hateful-reply.json")["notifications"][0]["uri"]);
  EXPECT_EQ(line["did"], kTroll);
  EXPECT_EQ(line["handle"], "troll.test");
  EXPECT_EQ(line["action"], "blocage");
  EXPECT_EQ(line["detections"][0]["category"], "haine");
  EXPECT_FALSE(line["reasons"].empty());
  EXPECT_EQ(line["dryRun"], true);
  EXPECT_EQ(out.find('\n'), out.size() - 1);  // one decision
}

TEST(ModerationPassTest, AFollowedAccountIsMaskedButNeverBlocked) {
  Harness h;
  json profiles = fixture("moderation/getProfiles-troll.json");
  // A non-empty viewer.following marks the troll as followed by the account.
  profiles["profiles"][0]["viewer"]["following"] = "at://did:plc:k355l6ob46bbbgyeep6woic5/app.bsky.graph.follow/3n4rh";
  h.server.script("app.bsky.actor.getProfiles", {{200, profiles.dump()}});
  h.pass();

  EXPECT_TRUE(sentTo(h.server, "com.atproto.repo.createRecord").empty());
  EXPECT_TRUE(sentTo(h.server, "app.bsky.graph.muteActor").empty());
  const auto journal = h.files.loadState().journal;
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].action, ActionKind::masque);
  EXPECT_NE(std::find(journal[0].reasons.begin(), journal[0].reasons.end(),
                      "compte suivi : ni blocage ni sourdine automatiques"),
            journal[0].reasons.end());
}

TEST(ModerationPassTest, ABurstOfHostileRepliesFromNewAccountsDeclaresARaidAndMutesTheSuspects) {
  Harness h;
  json notifications = json::array(), profiles = json::array();
  std::set<std::string> raiders;
  for (int i = 0; i < 6; ++i) {
    // Six accounts created two days before kNow, with two followers each, reply between 07:40 and
    // 07:45, all within twenty minutes of kNow.
    const std::string did = "did:plc:raider" + std::to_string(i) + "xq7k2";
    raiders.insert(did);
    // Insults: masked, not a category that blocks, so only the raid acts.
    notifications.push_back(
        reply(did, "T'es vraiment qu'un connard", "2026-12-16T07:4" + std::to_string(i) + ":00.000Z"));
    profiles.push_back(profile(did, "2026-12-14T09:00:00.000Z", 2));
  }
  h.server.script("app.bsky.notification.listNotifications", {{200, json{{"notifications", notifications}}.dump()}});
  h.server.script("app.bsky.actor.getProfiles", {{200, json{{"profiles", profiles}}.dump()}});
  const auto summary = h.pass();

  const ModerationState state = h.files.loadState();
  // The raid starts at the pass's time and stays active for six hours; all six accounts count as
  // both seen and suspicious.
  EXPECT_EQ(state.raid.startedAt, kNow);
  EXPECT_EQ(state.raid.activeUntil, kNow + 6h);
  EXPECT_EQ(state.raid.peakAccounts, 6);
  EXPECT_EQ(state.raid.peakSuspicious, 6);
  EXPECT_EQ(state.raid.hits.size(), 6u);
  std::set<std::string> muted;
  for (const auto& request : sentTo(h.server, "app.bsky.graph.muteActor")) {
    // insert returns false on a duplicate, which catches an account muted twice.
    EXPECT_TRUE(muted.insert(json::parse(request.body)["actor"].get<std::string>()).second) << "muted twice";
  }
  EXPECT_EQ(muted, raiders);
  EXPECT_EQ(summary.muted, 6);
  EXPECT_TRUE(sentTo(h.server, "com.atproto.repo.createRecord").empty());
  // Each mute is journaled as sourdine.
  const auto mutes = std::count_if(state.journal.begin(), state.journal.end(),
                                   [](const JournalEntry& entry) { return entry.action == ActionKind::sourdine; });
  EXPECT_EQ(mutes, 6);
}

TEST(ModerationPassTest, ARateLimitIsWaitedOutAsItsHeadersSayThenThePassGoesOn) {
  // ratelimit-reset holds epoch seconds; kNow plus 30 s makes the expected wait exactly 30 s on
  // the fixed clock.
  const auto resetIn30s =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>((kNow + 30s).time_since_epoch()).count());
  // Three ways a 429 gives its wait: a reset time in the rate-limit headers, retry-after in
  // seconds, and neither, which falls back to 60 s.
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds wait;
  } cases[] = {
      {{{"ratelimit-limit", "3000"}, {"ratelimit-remaining", "0"}, {"ratelimit-reset", resetIn30s}}, 30s},
      {{{"retry-after", "12"}}, 12s},
      {{}, 60s},
  };
  for (const auto& c : cases) {
    // A fresh harness per case, so the clock's slept list holds only this case's wait.
    Harness h;
    // The first call gets 429 and the retry gets the normal answer, so the pass blocks once after
    // one wait.
    h.server.script(
        "app.bsky.notification.listNotifications",
        {{429, R"({"error":"RateLimitExceeded","message":"Rate Limit Exceeded"})", "application/json", c.headers},
         {200, fixtureText("moderation/listNotifications-hateful-reply.json")}});
    EXPECT_EQ(h.pass().blocked, 1);
    EXPECT_EQ(h.clock.slept, std::vector<std::chrono::milliseconds>{c.wait});
  }

  // A reset further away than the pass waits ends it with a French error, having done nothing.
  Harness h;
  // 7200 s is two hours, shown as 120 min in the message; the pass gives up before sleeping at
  // all.
  h.server.script("app.bsky.notification.listNotifications",
                  {{429, "{}", "application/json", {{"retry-after", "7200"}}}});
  try {
    h.pass();
    FAIL() << "the pass waited two hours";
  } catch (const ModerationError& error) {
    EXPECT_STREQ(error.what(),
                 "Bluesky limite le nombre de requêtes (reprise possible dans 120 min) : la passe s'arrête ici, ce qui "
                 "a été fait est gardé.");
  }
  EXPECT_TRUE(h.clock.slept.empty());
  EXPECT_TRUE(sentTo(h.server, "com.atproto.repo.createRecord").empty());
}

TEST(ModerationPassTest, ANetworkFailureKeepsWhatWasDoneAndTheNextPassFinishes) {
  Harness h;
  json answer = fixture("moderation/listNotifications-hateful-reply.json");
  // The second troll's reply is appended after the fixture's notifications, at index 2.
  answer["notifications"].push_back(reply("did:plc:second2troll", "Sale sous-race", "2026-12-16T07:50:00.000Z"));
  h.server.script("app.bsky.notification.listNotifications", {{200, answer.dump()}});
  json profiles = fixture("moderation/getProfiles-troll.json");
  profiles["profiles"].push_back(profile("did:plc:second2troll", "2024-01-01T00:00:00.000Z", 40));
  h.server.script("app.bsky.actor.getProfiles", {{200, profiles.dump()}});
  // The first block succeeds and the second gets a 502, so the pass fails between the two.
  h.server.script("com.atproto.repo.createRecord",
                  {{200, fixtureText("createRecord-block.json")}, {502, "Bad Gateway", "text/plain"}});
  EXPECT_THROW(h.pass(), BlueskyClient::ClientError);
  ModerationState state = h.files.loadState();
  ASSERT_EQ(state.journal.size(), 1u);
  EXPECT_EQ(state.journal[0].author.did, kTroll);
  // The first notification is marked seen and the failed one is not, so the next pass retries only
  // that one.
  EXPECT_TRUE(state.wasSeen(answer["notifications"][0]["uri"].get<std::string>()));
  EXPECT_FALSE(state.wasSeen(answer["notifications"][2]["uri"].get<std::string>()));

  h.server.script("com.atproto.repo.createRecord", {{200, fixtureText("createRecord-block.json")}});
  EXPECT_EQ(h.pass().blocked, 1);
  state = h.files.loadState();
  ASSERT_EQ(state.journal.size(), 2u);
  EXPECT_EQ(state.journal[1].author.did, "did:plc:second2troll");
}

TEST(ModerationPassTest, WatchingRepeatsThePassEveryIntervalUntilInterrupted) {
  Harness h;
  // Interrupted during the second wait: pass, wait 90 s, pass, then the interrupted 90 s wait, so
  // exactly two passes run.
  h.clock.interruptedAtWait = 2;
  ModerationCommandOptions options;
  options.watch = true;
  std::string out, err;
  ASSERT_EQ(h.command(options, out, err), 0) << err;

  EXPECT_EQ(h.clock.slept, (std::vector<std::chrono::milliseconds>{90s, 90s}));
  EXPECT_EQ(sentTo(h.server, "app.bsky.notification.listNotifications").size(), 2u);
  EXPECT_EQ(sentTo(h.server, "com.atproto.repo.createRecord").size(), 1u);
  EXPECT_NE(out.find("blocage @troll.test"), std::string::npos) << out;
  EXPECT_NE(out.find("Passe terminée : 1 publication(s) lue(s), 1 nouvelle(s) ; 0 masquée(s), 0 sourdine(s), 1 "
                     "blocage(s)."),
            std::string::npos)
      << out;
  // The second pass finds the same notification already seen, so its summary reports 0 new.
  EXPECT_NE(out.find("Passe terminée : 1 publication(s) lue(s), 0 nouvelle(s)"), std::string::npos) << out;
}

TEST(ModerationPassTest, AnUnreadableSettingsFileGivesItsFrenchErrorAndChangesNothing) {
  // Besides truncated JSON, one settings file lacks a required key and one has a number replaced
  // by a string.
  json missing = ModerationSettings{};
  missing.erase("domainScore");
  json wrongType = ModerationSettings{};
  wrongType["maskThreshold"] = "haut";
  const struct {
    std::string content;
    std::string expected;
  } cases[] = {
      {"{\"maskThreshold\": 0.5,", "» n'est pas un JSON valide."},
      {missing.dump(), "Clé manquante : domainScore (clé « domainScore »)"},
      {wrongType.dump(), "(clé « maskThreshold »)"},
  };
  for (const auto& c : cases) {
    Harness h;
    const auto settings = h.folder / "mes-reglages.json";
    std::ofstream(settings) << c.content;
    ModerationCommandOptions options;
    options.settings = settings;
    std::string out, err;
    EXPECT_EQ(h.command(options, out, err), 1);
    // The error names the file and the specific problem.
    EXPECT_NE(err.find(settings.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    // Nothing is sent, no state is written and the user's file is left exactly as written.
    EXPECT_TRUE(h.server.received().empty());
    EXPECT_FALSE(std::filesystem::exists(h.files.statePath()));
    EXPECT_EQ(FileManager::readFile(settings), c.content);
  }
}

TEST(ModerationPassTest, UndoRemovesTheBlockAndTheJournalSaysSo) {
  Harness h;
  h.pass();
  // The journal entry of the block made by the pass above.
  const JournalEntry entry = h.files.loadState().journal.at(0);
  ModerationCommandOptions options;
  options.dataFolder = h.folder.path();
  std::ostringstream out, err;
  ASSERT_EQ(blueskyUndo(h.client, entry.id.string(), options, out, err), 0) << err.str();

  const auto deletes = sentTo(h.server, "com.atproto.repo.deleteRecord");
  ASSERT_EQ(deletes.size(), 1u);
  // The unblock deletes the block record in the account's repo, by the record key taken from the
  // URI saved at blocking time.
  EXPECT_EQ(json::parse(deletes[0].body), json({{"repo", kAlice.did},
                                                {"collection", "app.bsky.graph.block"},
                                                {"rkey", BlueskyClient::recordKey(*entry.blockRecordURI)}}));
  EXPECT_EQ(h.files.loadState().journal.at(0).status, JournalEntry::Status::annule);

  std::ostringstream listing;
  ASSERT_EQ(blueskyJournal(options, listing, err), 0);
  // The listing line: id, ISO date, action, status and handle, separated by two spaces.
  EXPECT_NE(listing.str().find(entry.id.string() + "  2026-12-16T08:00:00Z  blocage  annule  @troll.test"),
            std::string::npos)
      << listing.str();

  // Undoing it again sends nothing more.
  std::ostringstream again;
  // Status 1, with the message on the error stream.
  EXPECT_EQ(blueskyUndo(h.client, entry.id.string(), options, out, again), 1);
  EXPECT_EQ(again.str(), "iridanectl : Cette entrée du journal est déjà annulée.\n");
  EXPECT_EQ(sentTo(h.server, "com.atproto.repo.deleteRecord").size(), 1u);
}

// Every rule on one post, decided without the network on the fixed clock.
TEST(ModerationPassTest, EachRuleDecidesAsWritten) {
  // Builds a journal entry with only the fields these rules read.
  const auto entry = [](const std::string& did, ActionKind action, Date date, bool strike, const std::string& uri) {
    JournalEntry made;
    made.author.did = did;
    made.action = action;
    made.date = date;
    made.isStrike = strike;
    made.postURI = uri;
    return made;
  };
  const std::string author = "did:plc:author42xyz";
  PublicFigure firstRemark;
  firstRemark.name = "Personnalité bloquée";
  // Written with @ and capitals, yet matched to the post's author.test, as the blocage expected in
  // the figure case shows.
  firstRemark.handles = {"@Author.test"};
  firstRemark.policy = PublicFigure::Policy::blocageAuPremierPropos;
  PublicFigure watched = firstRemark;
  watched.policy = PublicFigure::Policy::vigilance;
  FlaggedDomain doubtful;
  doubtful.domain = "site-douteux.fr";
  doubtful.validated = true;
  FlaggedDomain unvalidated = doubtful;
  unvalidated.validated = false;
  // Thirty strike blocks of other accounts within the last day reach the daily cap of 30.
  std::vector<JournalEntry> thirtyBlocks;
  for (int i = 0; i < 30; ++i)
    thirtyBlocks.push_back(entry("did:plc:other" + std::to_string(i), ActionKind::blocage, kNow - 1h, true,
                                 "at://x/" + std::to_string(i)));

  // Cases are positional: omitted fields keep their defaults, and an empty expected means no
  // action. Worked numbers: an insult alone reaches the 0.50 mask threshold, while débilos stays
  // below it until vigilance or an active raid adds 0.20. Two earlier masked posts plus this one
  // make 3 for the repeat threshold of 3; an undone one leaves only 2. A subdomain of a flagged
  // domain matches; pas-site-douteux.fr and an unvalidated domain do not.
  const struct Case {
    std::string name;
    std::string text;
    std::function<void(ModerationSettings&)> settings = {};
    std::function<void(FeedPost&)> post = {};
    std::vector<PublicFigure> figures = {};
    std::vector<FlaggedDomain> domains = {};
    std::vector<JournalEntry> journal = {};
    AccountState account = {};
    bool raidActive = false;
    std::optional<ActionKind> expected = std::nullopt;
    std::string reason = "";
  } cases[] = {
      {"harmless", "Bonne journée à toi"},
      {"insult masked",
       "espèce de connard",
       {},
       {},
       {},
       {},
       {},
       {},
       false,
       ActionKind::masque,
       "≥ seuil de masquage 0,50"},
      {"mild insult under the threshold", "quel débilos"},
      {"hate blocked at once",
       "sous-race",
       {},
       {},
       {},
       {},
       {},
       {},
       false,
       ActionKind::blocage,
       "avertissement 1 sur 1"},
      {"first of two strikes",
       "sous-race",
       [](auto& s) { s.strikesBeforeBlock = 2; },
       {},
       {},
       {},
       {},
       {},
       false,
       ActionKind::masque,
       "avertissement 1 sur 2"},
      {"second of two strikes",
       "sous-race",
       [](auto& s) { s.strikesBeforeBlock = 2; },
       {},
       {},
       {},
       {entry(author, ActionKind::masque, kNow - 48h, true, "at://old")},
       {},
       false,
       ActionKind::blocage,
       "avertissement 2 sur 2"},
      {"preferMute",
       "sous-race",
       [](auto& s) { s.preferMute = true; },
       {},
       {},
       {},
       {},
       {},
       false,
       ActionKind::sourdine,
       "sourdine plutôt que blocage"},
      {"automatic blocking off",
       "sous-race",
       [](auto& s) { s.autoBlockEnabled = false; },
       {},
       {},
       {},
       {},
       {},
       false,
       ActionKind::masque,
       "seuil de masquage"},
      {"followed",
       "sous-race",
       {},
       [](auto& p) { p.author.iFollow = true; },
       {},
       {},
       {},
       {},
       false,
       ActionKind::masque,
       "compte suivi"},
      {"figure blocked at its first remark, even followed",
       "espèce de connard",
       {},
       [](auto& p) { p.author.iFollow = true; },
       {firstRemark},
       {},
       {},
       {},
       false,
       ActionKind::blocage,
       "« Personnalité bloquée » : blocage au premier propos"},
      {"figure under vigilance",
       "quel débilos",
       [](auto& s) { s.vigilanceBonus = 0.2; },
       {},
       {watched},
       {},
       {},
       {},
       false,
       ActionKind::masque,
       "sous vigilance : +0,20"},
      {"link to a flagged domain",
       "Lisez ça",
       {},
       [](auto& p) { p.links = {"https://www.site-douteux.fr/a"}; },
       {},
       {doubtful},
       {},
       {},
       false,
       ActionKind::masque,
       "domaine signalé : site-douteux.fr (desinformation)"},
      {"link to a subdomain",
       "Lisez ça",
       {},
       [](auto& p) { p.links = {"https://info.site-douteux.fr/a"}; },
       {},
       {doubtful},
       {},
       {},
       false,
       ActionKind::masque,
       "site-douteux.fr"},
      {"unvalidated domain",
       "Lisez ça",
       {},
       [](auto& p) { p.links = {"https://site-douteux.fr/a"}; },
       {},
       {unvalidated}},
      {"look-alike domain",
       "Lisez ça",
       {},
       [](auto& p) { p.links = {"https://pas-site-douteux.fr/a"}; },
       {},
       {doubtful}},
      {"disposable account muted",
       "espèce de connard",
       [](auto& s) { s.disposableAutoMute = true; },
       [](auto& p) {
         // Created 48 h before kNow with one follower, which the reason reports as 2 days and 1
         // follower.
         p.author.accountCreatedAt = kNow - 48h;
         p.author.followersCount = 1;
       },
       {},
       {},
       {},
       {},
       false,
       ActionKind::sourdine,
       "compte jetable : créé il y a 2 jour(s), 1 abonné(s)"},
      {"repeat offender",
       "espèce de connard",
       {},
       {},
       {},
       {},
       {entry(author, ActionKind::masque, kNow - 72h, false, "at://a"),
        entry(author, ActionKind::masque, kNow - 48h, false, "at://b")},
       {},
       false,
       ActionKind::blocage,
       "récidive : 3 propos masqués (seuil 3)"},
      {"undone entries do not count",
       "espèce de connard",
       {},
       {},
       {},
       {},
       {entry(author, ActionKind::masque, kNow - 72h, false, "at://a"),
        [&] {
          // Its status is annule, so the repeat count skips it.
          auto undone = entry(author, ActionKind::masque, kNow - 48h, false, "at://b");
          undone.status = JournalEntry::Status::annule;
          return undone;
        }()},
       {},
       false,
       ActionKind::masque,
       "seuil de masquage"},
      {"already blocked on Bluesky",
       "sous-race",
       {},
       {},
       {},
       {},
       {},
       {false, true},
       false,
       ActionKind::masque,
       "déjà bloqué"},
      {"daily cap",
       "sous-race",
       {},
       {},
       {},
       {},
       thirtyBlocks,
       {},
       false,
       ActionKind::masque,
       "plafond de 30 blocages en 24 h atteint"},
      {"raid bonus", "quel débilos", {}, {}, {}, {}, {}, {}, true, ActionKind::masque, "raid en cours : +0,20"},
      {"strangers hidden during a raid",
       "Bonne journée à toi",
       [](auto& s) { s.raidHideStrangers = true; },
       {},
       {},
       {},
       {},
       {},
       true,
       ActionKind::masque,
       "publication d'un compte non suivi masquée"},
  };

  BlueskyClient client(kAlice, "http://127.0.0.1:9/xrpc");  // never called
  FixedClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModerationSettings settings;
    if (c.settings) c.settings(settings);
    FeedPost post;
    post.id = "at://" + author + "/app.bsky.feed.post/3n4rnew";
    // The default author and post, which each case may change through its post function; the post
    // is dated five minutes before kNow.
    post.author = {author, "author.test", std::nullopt, kNow - 24h * 400, false, false, true, 100, std::nullopt};
    post.text = c.text;
    post.createdAt = kNow - 5min;
    post.source = FeedPost::Source::reply;
    if (c.post) c.post(post);
    ModerationState state;
    state.journal = c.journal;
    // An active raid only needs activeUntil to lie after kNow.
    if (c.raidActive) state.raid.activeUntil = kNow + 1h;
    const ModerationPass pass(client, shippedClassifier(), clock, {settings, c.figures, c.domains});
    // The text is analysed by the shared shipped classifier and handed to decide with the case's
    // state and account.
    const auto decision = pass.decide(post, shippedClassifier().analyze(post.text), state, c.account);

    EXPECT_EQ(decision.action, c.expected);
    // A decision with an action carries exactly one action entry; one without carries none.
    ASSERT_EQ(decision.actions.size(), c.expected ? 1u : 0u);
    if (!c.expected) continue;
    const auto& reasons = decision.actions[0].reasons;
    // The expected reason need only appear as a substring of one of the reasons.
    EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&](const std::string& reason) {
      return reason.find(c.reason) != std::string::npos;
    })) << ::testing::PrintToString(reasons);
  }
  EXPECT_TRUE(client.session().has_value());
}

}  // namespace
}  // namespace iridane
