#pragma once
// One moderation pass over a Bluesky account: read what arrived since the last pass, decide for
// each post with a fixed list of small rules, then apply the decision (mask, mute, block) and
// record it in the journal. Deciding never touches the network, so a dry run decides and
// applies nothing. The rules are written down in docs/ARCHITECTURE.md.

#include "BlueskyClient.hpp"
#include "ModerationState.hpp"
#include "ToxicityClassifier.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace iridane {

// Time and waiting for the pass, so that tests run on a fixed clock and never really wait.
class ModerationClock {
 public:
  virtual ~ModerationClock() = default;
  virtual Date now() const = 0;
  // Waits; false when a stop was asked for during the wait.
  virtual bool sleepFor(std::chrono::milliseconds duration) = 0;
  // A stop was asked for (Ctrl+C): the pass ends after its current step.
  virtual bool stopRequested() const = 0;
};

// The system clock; `stop`, when given, is the flag an interrupt handler sets.
class SystemModerationClock final : public ModerationClock {
 public:
  explicit SystemModerationClock(const std::atomic<bool>* stop = nullptr) : stop_(stop) {}
  Date now() const override { return iridane::now(); }
  bool sleepFor(std::chrono::milliseconds duration) override;
  bool stopRequested() const override { return stop_ != nullptr && stop_->load(); }

 private:
  const std::atomic<bool>* stop_;
};

// A failure of the pass itself (rate limit beyond what it waits, an undo that cannot be done);
// what() is French.
class ModerationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the account's own view of another account says (from its profile).
struct AccountState {
  bool muted = false;
  bool blocked = false;
};

// One action decided on an author, as it will enter the journal.
struct ModerationAction {
  ActionKind kind = ActionKind::masque;
  Author author;
  std::string postURI;
  std::string postText;
  FeedPost::Source postSource = FeedPost::Source::timeline;
  std::vector<Detection> detections;
  std::vector<std::string> reasons;
  bool isStrike = false;
  bool needsReview = false;
};

// How one hostile post changes the raid state.
struct RaidUpdate {
  RaidDetector::Hit hit;
  Date windowStart;  // older hits are dropped
  std::optional<Date> activeUntil;
  std::optional<Date> startedAt;
  std::int64_t peakAccounts = 0;
  std::int64_t peakSuspicious = 0;
};

// The summary of one post: what the rules saw and what they decided.
struct ModerationDecision {
  FeedPost post;                      // its author completed from the profile when one was fetched
  std::vector<Detection> detections;  // with flagged domains and bonuses, sorted by score
  std::vector<std::string> reasons;   // French
  std::optional<ActionKind> action;   // what happens to the post's author, if anything
  // Entries for the journal: the post's own first, then raid suspects muted because of it.
  std::vector<ModerationAction> actions;
  std::optional<RaidUpdate> raid;
};

class ModerationPass {
 public:
  struct Inputs {
    ModerationSettings settings;
    std::vector<PublicFigure> figures;
    std::vector<FlaggedDomain> domains;
  };

  // Bounds that hold whatever the network or a raid does.
  struct Limits {
    int pageSize = 100;         // the API's largest page
    int notificationPages = 3;  // per pass
    int timelinePages = 2;      // per pass
    int blocksPerDay = 30;      // over the last 24 h, from the journal
    int mutesPerDay = 60;
    int rateLimitWaits = 5;  // per pass
    std::chrono::seconds longestWait{15 * 60};
    std::chrono::seconds defaultWait{60};  // a 429 without a usable reset header
  };

  struct Summary {
    int read = 0;     // posts on the pages read
    int decided = 0;  // posts not seen before
    int masked = 0, muted = 0, blocked = 0;
    bool interrupted = false;  // a stop was asked for; the rest waits for the next pass
  };

  using Report = std::function<void(const ModerationDecision&)>;
  using Save = std::function<void(const ModerationState&)>;

  ModerationPass(BlueskyClient& client, const ToxicityClassifier& classifier, ModerationClock& clock, Inputs inputs);
  ModerationPass(BlueskyClient& client, const ToxicityClassifier& classifier, ModerationClock& clock, Inputs inputs,
                 Limits limits);

  // One pass. Each decision is reported once applied (in a dry run, once decided). `save` is
  // called after every action taken on the network and at the end; never in a dry run. A network
  // failure ends the pass with its error, after saving what was applied; the posts it did not
  // finish are read again by the next pass.
  Summary run(ModerationState& state, bool dryRun, const Report& report, const Save& save);

  // The decision for one post, without the network. `detections` are the classifier's.
  ModerationDecision decide(const FeedPost& post, std::vector<Detection> detections, const ModerationState& state,
                            const AccountState& account) const;
  // Records one applied action, then the post once all of them are.
  static void commitAction(const ModerationAction& action, const std::optional<std::string>& blockRecordURI, Date date,
                           ModerationState& state);
  static void commitPost(const ModerationDecision& decision, ModerationState& state);

  // Undoes a journal entry: unblocks or unmutes, then marks it "annule".
  static void undo(BlueskyClient& client, ModerationState& state, const Uuid& id);

  const Inputs& inputs() const { return inputs_; }

 private:
  template <typename Operation>
  auto withRateLimit(Operation operation);
  std::vector<FeedPost> readPages(const std::string& nsid, int pages, const ModerationState& state, bool timeline);
  std::map<std::string, std::pair<Author, AccountState>> readProfiles(const std::vector<std::string>& dids);

  BlueskyClient& client_;
  const ToxicityClassifier& classifier_;
  ModerationClock& clock_;
  Inputs inputs_;
  Limits limits_;
  int waits_ = 0;
};

// One line of --json: post, author, action, detections, reasons, dry run.
nlohmann::ordered_json decisionJson(const ModerationDecision& decision, const ModerationAction* action, bool dryRun);

}  // namespace iridane
