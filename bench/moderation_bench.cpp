// CPU cost of deciding one moderation pass over 1,000 notifications, without the network:
// the shipped lexicon's analysis, the rules and the journal entries, for 300 authors (a tenth of
// them new accounts, a tenth followed) with flagged links and watched figures, on an empty
// journal and on one that already holds 5,000 entries. The second benchmark leaves analysis out.

#include "Sources/Services/DetectionPipeline.hpp"
#include "Sources/Services/ModerationPass.hpp"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

using namespace iridane;
using namespace std::chrono_literals;

// Every date in the benchmark is counted back from this one instant. Account ages, post times and
// journal entries therefore come out the same on every run.
const Date kNow = *Iso8601::parse("2026-12-16T08:00:00Z", Iso8601::Fraction::none);

// Always reports the fixed instant and never asks to stop. `sleepFor` returns true at once without
// waiting, so a pass never blocks on the clock.
class FixedClock final : public ModerationClock {
 public:
  Date now() const override { return kNow; }
  bool sleepFor(std::chrono::milliseconds) override { return true; }
  bool stopRequested() const override { return false; }
};

// Texts come from the corpus file, one per line, skipping empty lines and lines starting with '#'.
// The 1,000 posts cycle through them, and authors repeat with i % 300. Authors 0 to 99 get four
// posts each (for example i = 0, 300, 600, 900), the others three.
std::vector<FeedPost> notifications() {
  std::vector<std::string> texts;
  std::ifstream corpus(IRIDANE_CORPUS);
  std::string line;
  while (std::getline(corpus, line)) {
    // Only the part after the first tab is kept. If a line has no tab, `find` gives npos, and npos
    // + 1 wraps to 0, so the whole line is kept.
    if (!line.empty() && line[0] != '#') texts.push_back(line.substr(line.find('\t') + 1));
  }
  std::vector<FeedPost> posts;
  for (int i = 0; i < 1000; ++i) {
    FeedPost post;
    post.id = "at://did:plc:author" + std::to_string(i % 300) + "/app.bsky.feed.post/" + std::to_string(i);
    post.cid = "bafy" + std::to_string(i);
    post.author.did = "did:plc:author" + std::to_string(i % 300);
    post.author.handle = "author" + std::to_string(i % 300) + ".test";
    // 300 is a multiple of 10, so i % 10 == 0 picks the same authors every time: author 0, 10, 20
    // and so on. These are the new accounts, 48 hours old with 2 followers. Every other author is
    // 400 days old with 150 followers.
    post.author.accountCreatedAt = kNow - (i % 10 == 0 ? 48h : 24h * 400);
    post.author.followersCount = i % 10 == 0 ? 2 : 150;
    // Same reasoning: only authors whose index ends in 5 are followed, on each of their posts.
    post.author.iFollow = i % 10 == 5;
    post.text = texts[static_cast<std::size_t>(i) % texts.size()];
    // Post 0 is 1,000 s old and post 999 is 1 s old, so the posts run from oldest to newest.
    post.createdAt = kNow - std::chrono::seconds(1000 - i);
    post.source = FeedPost::Source::reply;
    // Every seventh post, 143 of them from i = 0 to i = 994, links to the one domain that
    // `inputs()` flags first.
    if (i % 7 == 0) post.links = {"https://www.exemple-douteux.fr/article/" + std::to_string(i)};
    posts.push_back(std::move(post));
  }
  return posts;
}

// There are 20 watched figures with handles author0, author13 up to author247. All of them fall
// within the 300 authors, so each figure posts in the notifications. There are 50 validated
// domains, but only the first matches the posts' links.
ModerationPass::Inputs inputs() {
  ModerationPass::Inputs result;
  for (int i = 0; i < 20; ++i) {
    PublicFigure figure;
    figure.name = "Personnalité " + std::to_string(i);
    figure.handles = {"author" + std::to_string(i * 13) + ".test"};
    // Odd i gets `vigilance` and even i gets `blocageAuPremierPropos`, so ten figures have each
    // policy.
    figure.policy = i % 2 ? PublicFigure::Policy::vigilance : PublicFigure::Policy::blocageAuPremierPropos;
    result.figures.push_back(figure);
  }
  for (int i = 0; i < 50; ++i) {
    FlaggedDomain domain;
    domain.domain = i == 0 ? "exemple-douteux.fr" : "domaine" + std::to_string(i) + ".fr";
    domain.validated = true;
    result.domains.push_back(domain);
  }
  return result;
}

// Builds `size` strike entries, all 30 days old, from "old" authors who never post in the
// notifications. They only make the journal larger.
ModerationState journalOf(std::size_t size) {
  ModerationState state;
  for (std::size_t i = 0; i < size; ++i) {
    JournalEntry entry;
    entry.date = kNow - 24h * 30;
    entry.author.did = "did:plc:old" + std::to_string(i);
    entry.postURI = "at://did:plc:old" + std::to_string(i) + "/app.bsky.feed.post/1";
    entry.isStrike = true;
    state.journal.push_back(entry);
  }
  return state;
}

// Everything before the timed loop is built once: the pass, the posts, each post's detections and
// the starting journal. Only deciding and committing are timed.
void decideAll(benchmark::State& benchState, bool analyse) {
  const DetectionPipeline& classifier = DetectionPipeline::shipped();  // what the pass judges with
  BlueskyClient client(std::nullopt, "http://127.0.0.1:9/xrpc");  // never called
  FixedClock clock;
  const ModerationPass pass(client, classifier, clock, inputs());
  const auto posts = notifications();
  std::vector<std::vector<Detection>> found;
  for (const auto& post : posts) found.push_back(classifier.analyze(post.text));
  // range(0) is the benchmark's Arg: 0 for an empty journal, 5000 for a full one.
  const ModerationState start = journalOf(static_cast<std::size_t>(benchState.range(0)));
  std::size_t actions = 0;
  for (auto _ : benchState) {
    // The copy is made inside the timed loop, so every iteration starts from the same journal. Its
    // cost is part of the timing and grows with 5,000 entries.
    ModerationState state = start;
    // Reset on each iteration so the counter reports one pass's actions, not a running total.
    actions = 0;
    for (std::size_t i = 0; i < posts.size(); ++i) {
      auto decision = pass.decide(posts[i], analyse ? classifier.analyze(posts[i].text) : found[i], state, {});
      for (const auto& action : decision.actions) {
        // Actions are committed before the next post is decided. Later posts by the same author
        // are then decided against a state that already holds them.
        ModerationPass::commitAction(action, std::nullopt, kNow, state);
        ++actions;
      }
      ModerationPass::commitPost(decision, state);
    }
    // Keeps the compiler from discarding the pass's effects on the state.
    benchmark::DoNotOptimize(state);
  }
  benchState.counters["actions"] = static_cast<double>(actions);
}

void BM_PassOf1000Notifications(benchmark::State& state) { decideAll(state, true); }
void BM_RulesOnlyOf1000Notifications(benchmark::State& state) { decideAll(state, false); }

// Each benchmark runs twice, with the journal at 0 and at 5,000 entries, reported in milliseconds.
BENCHMARK(BM_PassOf1000Notifications)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulesOnlyOf1000Notifications)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
