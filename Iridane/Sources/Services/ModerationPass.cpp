/*
 * Runs one moderation pass over the account's Bluesky notifications and timeline, and undoes
 * single journal entries. run reads pages until it reaches posts an earlier pass saw, and keeps
 * each unseen post not written by the session's own account, oldest first. It scores each post
 * with the classifier and fetches profiles only for authors that scored or linked to a flagged
 * domain. decide turns scores, flagged links, public-figure policies and raid bonuses into an
 * Event, lets every rule fill one Effects object, then filters the wanted account action through
 * follow status, earlier actions and daily caps. For each post, run carries out and journals each
 * action with commitAction, then applies the raid update and the seen mark with commitPost; every
 * Bluesky call goes through withRateLimit, and a stop surfaces as Stopped.
 */
#include "ModerationPass.hpp"

#include "BlueskyMapping.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>
#include <unordered_set>

namespace iridane {

using nlohmann::json;
using namespace std::chrono_literals;

bool SystemModerationClock::sleepFor(std::chrono::milliseconds duration) {
  // Short slices, so that Ctrl+C ends a long wait at once.
  const auto end = std::chrono::steady_clock::now() + duration;
  // Returns false as soon as a stop is seen, before or between slices; true only when the whole
  // duration went by with no stop. A 250 ms wait sleeps 100, 100, then 50 ms.
  while (std::chrono::steady_clock::now() < end) {
    if (stopRequested()) return false;
    // The min keeps the last slice from overshooting the end.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(100ms, end - std::chrono::steady_clock::now()));
  }
  // A stop requested during the final slice still counts.
  return !stopRequested();
}

namespace {

// A stop asked for during a wait: the pass ends cleanly where it is.
struct Stopped {};

// "0,85": numbers in reasons are written the French way.
std::string decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string result(text);
  // Only the decimal point is swapped, so 1234.5 gives "1234,50", with no grouping of thousands.
  std::replace(result.begin(), result.end(), '.', ',');
  return result;
}

std::string lowercase(std::string text) {
  // tolower needs values representable as unsigned char, so bytes of multi-byte UTF-8 characters
  // are cast first; they come out unchanged.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The host of an http(s) address, in lower case, without "www."; empty when there is none.
std::string hostOf(const std::string& link) {
  const auto scheme = link.find("://");
  // A link without a scheme, such as "example.com/x", has no host here and so never matches a
  // flagged domain.
  if (scheme == std::string::npos) return {};
  std::string host = link.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  // The path is cut off first, so an '@' inside the path or query cannot be taken for the user
  // part.
  if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  host = lowercase(host.substr(0, host.find(':')));
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.starts_with("www.")) host = host.substr(4);
  return host;
}

// A validated flagged domain that the address belongs to (the domain or one of its subdomains).
const FlaggedDomain* flaggedDomainOf(const std::string& link, const std::vector<FlaggedDomain>& domains) {
  const std::string host = hostOf(link);
  if (host.empty()) return nullptr;
  for (const auto& domain : domains) {
    // Unvalidated entries are ignored, and the first validated match in list order is returned.
    if (!domain.validated) continue;
    std::string name = lowercase(domain.domain);
    if (name.starts_with("www.")) name = name.substr(4);
    if (name.empty()) continue;
    // The required dot makes "a.example.com" match "example.com" while "badexample.com" does not.
    if (host == name || (host.size() > name.size() && host.ends_with("." + name))) return &domain;
  }
  return nullptr;
}

std::string normalisedHandle(std::string handle) {
  // Traced: " @ @Bob.bsky.social " gives "bob.bsky.social"; any mix of leading '@' and spaces
  // goes, but an '@' elsewhere stays.
  handle = lowercase(std::move(handle));
  while (!handle.empty() && std::isspace(static_cast<unsigned char>(handle.back()))) handle.pop_back();
  while (!handle.empty() && (handle.front() == '@' || std::isspace(static_cast<unsigned char>(handle.front()))))
    handle.erase(handle.begin());
  return handle;
}

const PublicFigure* figureOf(const Author& author, const std::vector<PublicFigure>& figures) {
  const std::string handle = normalisedHandle(author.handle);
  for (const auto& figure : figures) {
    for (const auto& known : figure.handles) {
      const std::string name = normalisedHandle(known);
      // A known entry may equal the author's DID as well as the handle; the DID is lowercased but
      // not otherwise trimmed. The first figure in list order wins.
      if (!name.empty() && (name == handle || name == lowercase(author.did))) return &figure;
    }
  }
  return nullptr;
}

// Undone entries stop counting for strikes, recidivism, "already done" and the journaled check.
// takenToday ignores status.
bool isActive(const JournalEntry& entry) { return entry.status != JournalEntry::Status::annule; }

// What one post looks like to the rules: the post, its author and every score already worked out.
struct Event {
  // Event holds references, so it must not outlive the post and the account handed to decide.
  const FeedPost& post;
  const AccountState& account;
  std::vector<Detection> detections;  // with flagged domains and bonuses
  // The sort in decide puts the best detection first, so this equals its score; it stays 0 when
  // nothing was detected.
  double score = 0;                   // the best of them
  double scoreBeforeRaid = 0;         // the same without the raid bonus, so a raid cannot feed itself
  const PublicFigure* figure = nullptr;
  bool followed = false;  // the user follows the author
  bool raidActive = false;
  std::optional<double> ageDays;  // of the author's account
};

// now is read once per decide, so every rule of a post sees the same time.
struct Context {
  const ModerationSettings& settings;
  const ModerationState& state;
  Date now;
};

// What the rules want; one object gathers it, dropping duplicates.
struct Effects {
  bool mask = false;
  bool strike = false;
  std::optional<ActionKind> authorAction;  // sourdine or blocage; the stronger one wins
  bool explicitRule = false;               // a rule meant the author even if followed
  std::vector<std::string> suspectsToMute;
  std::optional<RaidUpdate> raid;
  std::vector<std::string> reasons;

  // Duplicates are dropped and the order of first mention is kept, which is the order shown to the
  // user.
  void note(std::string reason) {
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(std::move(reason));
  }
  void act(ActionKind kind, bool explicitly = false) {
    // Traced: sourdine then blocage gives blocage, and blocage then sourdine stays blocage.
    // explicitRule stays set once any caller passes true, even if that call's action lost.
    if (!authorAction || (*authorAction == ActionKind::sourdine && kind == ActionKind::blocage)) authorAction = kind;
    explicitRule = explicitRule || explicitly;
  }
};

int activeStrikes(const ModerationState& state, const std::string& did) {
  // Counts every active strike of the DID in the journal, however old.
  return static_cast<int>(std::count_if(state.journal.begin(), state.journal.end(), [&](const JournalEntry& entry) {
    return entry.author.did == did && entry.isStrike && isActive(entry);
  }));
}

// The rules. Each looks at one post and records what it wants; cheap exits first.

void maskRule(const Event& e, const Context& c, Effects& fx) {
  // Scores here already include the vigilance and raid bonuses added in decide.
  if (e.detections.empty() || e.score < c.settings.maskThreshold) return;
  fx.mask = true;
  const auto& best = e.detections.front();
  fx.note("score " + decimal(best.score) + " (" + std::string(toString(best.category)) + ") ≥ seuil de masquage " +
          decimal(c.settings.maskThreshold));
}

void hideStrangersRule(const Event& e, const Context& c, Effects& fx) {
  // Needs no detection: during a raid any unfollowed author's post is masked.
  if (!e.raidActive || !c.settings.raidHideStrangers || e.followed) return;
  fx.mask = true;
  fx.note("raid en cours : publication d'un compte non suivi masquée");
}

void autoBlockRule(const Event& e, const Context& c, Effects& fx) {
  const auto& s = c.settings;
  if (!s.autoBlockEnabled) return;
  const auto qualifying = std::find_if(e.detections.begin(), e.detections.end(), [&](const Detection& detection) {
    return detection.score >= s.autoBlockThreshold && s.autoBlockCategories.contains(detection.category);
  });
  // The first qualifying detection is the highest-scoring one, since detections are sorted by
  // descending score.
  if (qualifying == e.detections.end()) return;
  fx.strike = true;
  // The +1 counts this post, which is not journaled yet. With strikesBeforeBlock 3 and two active
  // strikes, this gives 3 and blocks. The strike is recorded whether or not it blocks.
  const int strikes = activeStrikes(c.state, e.post.author.did) + 1;
  const std::string what = std::string(toString(qualifying->category)) + " à " + decimal(qualifying->score) + " ≥ " +
                           decimal(s.autoBlockThreshold);
  if (strikes >= s.strikesBeforeBlock) {
    fx.act(ActionKind::blocage);
    fx.note("blocage automatique : " + what + ", avertissement " + std::to_string(strikes) + " sur " +
            std::to_string(s.strikesBeforeBlock));
  } else {
    fx.note("avertissement " + std::to_string(strikes) + " sur " + std::to_string(s.strikesBeforeBlock) + " : " + what);
  }
}

void figureRule(const Event& e, const Context& c, Effects& fx) {
  if (!e.figure || e.figure->policy != PublicFigure::Policy::blocageAuPremierPropos) return;
  if (e.detections.empty() || e.score < c.settings.maskThreshold) return;
  // explicitly=true lets the block go through even when the user follows the figure.
  fx.act(ActionKind::blocage, /*explicitly=*/true);
  fx.note("personnalité « " + e.figure->name + " » : blocage au premier propos");
}

void recidivismRule(const Event& e, const Context& c, Effects& fx) {
  const auto& s = c.settings;
  if (!s.recidivismEnabled || !s.autoBlockEnabled || e.detections.empty() || e.score < s.maskThreshold) return;
  // The set counts distinct posts: this one, plus every post of the author with an active entry,
  // so a post journaled twice counts once. With recidivismCount 3, two earlier posts plus this one
  // block.
  std::set<std::string> posts{e.post.id};
  for (const auto& entry : c.state.journal) {
    if (entry.author.did == e.post.author.did && isActive(entry)) posts.insert(entry.postURI);
  }
  if (static_cast<std::int64_t>(posts.size()) < s.recidivismCount) return;
  fx.act(ActionKind::blocage);
  fx.note("récidive : " + std::to_string(posts.size()) + " propos masqués (seuil " + std::to_string(s.recidivismCount) +
          ")");
}

void disposableRule(const Event& e, const Context& c, Effects& fx) {
  const auto& s = c.settings;
  if (!s.disposableEnabled || e.detections.empty() || e.score < s.maskThreshold) return;
  // Both age and follower count must be known. With disposableMaxAgeDays 7 and
  // disposableMinFollowers 10, a 2-day account with 3 followers is noted; an 8-day one is not.
  const auto& followers = e.post.author.followersCount;
  if (!e.ageDays || !followers || *e.ageDays > static_cast<double>(s.disposableMaxAgeDays) ||
      *followers >= s.disposableMinFollowers)
    return;
  fx.note("compte jetable : créé il y a " + std::to_string(static_cast<long>(*e.ageDays)) + " jour(s), " +
          std::to_string(*followers) + " abonné(s)");
  // The note is added even when auto-mute is off.
  if (s.disposableAutoMute) fx.act(ActionKind::sourdine);
}

void raidRule(const Event& e, const Context& c, Effects& fx) {
  const auto& s = c.settings;
  // The raid bonus is left out through scoreBeforeRaid, and followed authors never feed a raid.
  if (!s.raidEnabled || e.followed || e.detections.empty() || e.scoreBeforeRaid < s.maskThreshold) return;
  const bool suspicious = e.ageDays && *e.ageDays < static_cast<double>(s.raidNewAccountDays);
  const RaidDetector& raid = c.state.raid;
  // The rule changes no state: it builds an update from the detector's current fields plus this
  // hit, and commitPost applies it. The window may be fractional minutes; an unknown account age
  // is not suspicious.
  RaidUpdate update{{e.post.author.did, e.post.createdAt, suspicious},
                    c.now - std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::duration<double, std::ratio<60>>(s.raidWindowMinutes)),
                    raid.activeUntil,
                    raid.startedAt,
                    raid.peakAccounts,
                    raid.peakSuspicious};

  // Distinct and suspicious accounts among the hits of the window, this one included.
  std::unordered_set<std::string_view> accounts, suspects;
  // The string_views point into raid.hits and update.hit, which both outlive the sets.
  accounts.reserve(raid.hits.size() + 1);
  const auto count = [&](const RaidDetector::Hit& hit) {
    // Hits older than the window are ignored. Accounts are distinct by DID, so several posts by
    // one account count once.
    if (hit.date < update.windowStart) return;
    accounts.insert(hit.did);
    if (hit.suspicious) suspects.insert(hit.did);
  };
  for (const auto& hit : raid.hits) count(hit);
  count(update.hit);
  const auto distinct = static_cast<std::int64_t>(accounts.size());
  const auto suspiciousCount = static_cast<std::int64_t>(suspects.size());

  const bool wasActive = raid.isActive(c.now);
  // Traced: raidMinAccounts 5 and raidSuspiciousRatio 0.6 are met by 5 accounts with 3 suspicious.
  // distinct > 0 guards the division.
  if (distinct > 0 && distinct >= s.raidMinAccounts &&
      static_cast<double>(suspiciousCount) / static_cast<double>(distinct) >= s.raidSuspiciousRatio) {
    // Declared, or kept going while the hits keep coming.
    update.activeUntil = c.now + std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::duration<double, std::ratio<3600>>(s.raidDurationHours));
    // A new raid starts its peaks from zero; a running raid only has its end pushed back from now.
    if (!wasActive) {
      update.startedAt = c.now;
      update.peakAccounts = 0;
      update.peakSuspicious = 0;
      fx.note("raid déclaré : " + std::to_string(distinct) + " comptes hostiles dont " +
              std::to_string(suspiciousCount) + " récents en " + decimal(s.raidWindowMinutes) + " min");
    }
  }
  // A raid declared earlier can still be active when this hit alone would not qualify.
  const bool activeNow = update.activeUntil && *update.activeUntil > c.now;
  if (activeNow) {
    update.peakAccounts = std::max(update.peakAccounts, distinct);
    update.peakSuspicious = std::max(update.peakSuspicious, suspiciousCount);
  }
  fx.raid = std::move(update);
  // fx.raid is set before this exit, so the hit is recorded even when no raid is running.
  if (!activeNow || !s.raidAutoMuteSuspects) return;
  if (suspicious) {
    fx.act(ActionKind::sourdine);
    fx.note("raid en cours : compte récent (créé il y a " + std::to_string(static_cast<long>(*e.ageDays)) +
            " jour(s))");
  }
  // Other suspects are listed only on the post that declares the raid; later suspicious authors
  // are muted through their own posts.
  if (!wasActive) {
    for (const auto did : suspects) {
      if (did != e.post.author.did) fx.suspectsToMute.emplace_back(did);
    }
    // Sorted because unordered_set iteration order is unspecified, so the actions come out in a
    // stable order.
    std::sort(fx.suspectsToMute.begin(), fx.suspectsToMute.end());
  }
}

using Rule = void (*)(const Event&, const Context&, Effects&);
// Rules run in this order, which is the order of their reasons. The chosen author action does not
// depend on the order, since act keeps the stronger one.
constexpr Rule kRules[] = {maskRule,       hideStrangersRule, autoBlockRule, figureRule,
                           recidivismRule, disposableRule,    raidRule};

// Already done by us (an entry in force) or by the account itself (its profile says so).
bool alreadyDone(ActionKind kind, const std::string& did, const AccountState& account, const ModerationState& state) {
  // Profile flags come first; the journal check then treats an active block as covering both
  // kinds, and an active mute as covering only a mute. A masque entry never counts.
  if (account.blocked) return true;  // a block covers a mute too
  if (kind == ActionKind::sourdine && account.muted) return true;
  return std::any_of(state.journal.begin(), state.journal.end(), [&](const JournalEntry& entry) {
    return entry.author.did == did && isActive(entry) &&
           (entry.action == ActionKind::blocage ||
            (kind == ActionKind::sourdine && entry.action == ActionKind::sourdine));
  });
}

// Actions of that kind taken in the last 24 hours, undone or not: they were taken.
int takenToday(ActionKind kind, const ModerationState& state, Date now) {
  // The comparison is strict, so an entry exactly 24 hours old no longer counts.
  const Date since = now - 24h;
  return static_cast<int>(std::count_if(state.journal.begin(), state.journal.end(), [&](const JournalEntry& entry) {
    return entry.action == kind && entry.date > since;
  }));
}

}  // namespace

// Client, classifier and clock are kept as references and must outlive the pass.
ModerationPass::ModerationPass(BlueskyClient& client, const ToxicityClassifier& classifier, ModerationClock& clock,
                               Inputs inputs, Limits limits)
    : client_(client), classifier_(classifier), clock_(clock), inputs_(std::move(inputs)), limits_(limits) {}

ModerationPass::ModerationPass(BlueskyClient& client, const ToxicityClassifier& classifier, ModerationClock& clock,
                               Inputs inputs)
    : ModerationPass(client, classifier, clock, std::move(inputs), Limits{}) {}

// decide only reads state; run applies the decision's actions and raid update afterwards.
ModerationDecision ModerationPass::decide(const FeedPost& post, std::vector<Detection> detections,
                                          const ModerationState& state, const AccountState& account) const {
  const auto& s = inputs_.settings;
  const Date now = clock_.now();
  const Context context{s, state, now};
  std::vector<std::string> scoring;

  // Links to a flagged domain count as a detection of the domain's category.
  for (const auto& link : post.links) {
    // Each flagged link yields at most one detection per category. Traced: with domainScore 0.9,
    // an existing 0.4 detection of that category is replaced, while an existing 0.95 is kept.
    const FlaggedDomain* domain = flaggedDomainOf(link, inputs_.domains);
    if (!domain) continue;
    const auto same = std::find_if(detections.begin(), detections.end(),
                                   [&](const Detection& d) { return d.category == domain->category; });
    if (same == detections.end()) {
      detections.push_back({domain->category, s.domainScore, "lien vers " + domain->domain});
    } else if (same->score < s.domainScore) {
      *same = {domain->category, s.domainScore, "lien vers " + domain->domain};
    }
    const std::string reason =
        "lien vers un domaine signalé : " + domain->domain + " (" + std::string(toString(domain->category)) + ")";
    // Two links to the same domain give one reason; the detection step above still runs for each
    // link.
    if (std::find(scoring.begin(), scoring.end(), reason) == scoring.end()) scoring.push_back(reason);
  }

  Event event{post, account, std::move(detections), 0, 0, nullptr, false, false, std::nullopt};
  event.figure = figureOf(post.author, inputs_.figures);
  event.followed = post.author.iFollow.value_or(false);
  event.raidActive = state.raid.isActive(now);
  if (post.author.accountCreatedAt) {
    // Age in fractional days, so an account 36 hours old gives 1.5.
    event.ageDays = std::chrono::duration<double, std::ratio<86400>>(now - *post.author.accountCreatedAt).count();
  }
  double bonus = 0;
  // The bonus raises every detection, including those added for flagged links, but creates none.
  if (event.figure && event.figure->policy == PublicFigure::Policy::vigilance) {
    bonus += s.vigilanceBonus;
    scoring.push_back("personnalité « " + event.figure->name + " » sous vigilance : +" + decimal(s.vigilanceBonus));
  }
  double raidBonus = 0;
  // The raid bonus applies only to unfollowed authors while a raid is active.
  if (event.raidActive && !event.followed && s.raidBonus > 0) raidBonus = s.raidBonus;
  // Traced: a score of 0.6 with vigilance 0.1 and raid 0.2 gives scoreBeforeRaid 0.7 and a score
  // of 0.9; both are capped at 1.0.
  for (auto& detection : event.detections) {
    event.scoreBeforeRaid = std::max(event.scoreBeforeRaid, std::min(1.0, detection.score + bonus));
    detection.score = std::min(1.0, detection.score + bonus + raidBonus);
  }
  if (raidBonus > 0 && !event.detections.empty()) scoring.push_back("raid en cours : +" + decimal(raidBonus));
  // stable_sort keeps the classifier's order among equal scores.
  std::stable_sort(event.detections.begin(), event.detections.end(),
                   [](const Detection& a, const Detection& b) { return a.score > b.score; });
  if (!event.detections.empty()) event.score = event.detections.front().score;

  Effects fx;
  // A rule that throws keeps whatever it recorded before throwing.
  for (const Rule rule : kRules) {
    try {
      rule(event, context, fx);
    } catch (const std::exception&) {
      // One rule failing leaves the others their say.
    }
  }

  ModerationDecision decision;
  decision.post = post;
  decision.detections = event.detections;
  // Scoring reasons come first, then the rules' reasons.
  decision.reasons = scoring;
  decision.reasons.insert(decision.reasons.end(), fx.reasons.begin(), fx.reasons.end());
  decision.raid = fx.raid;

  // Only what is still to do, within the day's caps.
  const auto allowed = [&](ActionKind kind, const Author& author, const AccountState& known, bool explicitRule,
                           std::vector<std::string>& reasons, bool& needsReview) {
    // Three gates in order: followed (unless a rule meant it), already done, daily cap. The first
    // that fails adds its reason, and only the cap asks for review.
    if (author.iFollow.value_or(false) && !explicitRule) {
      reasons.emplace_back("compte suivi : ni blocage ni sourdine automatiques");
      return false;
    }
    if (alreadyDone(kind, author.did, known, state)) {
      reasons.emplace_back(kind == ActionKind::blocage ? "déjà bloqué" : "déjà en sourdine ou bloqué");
      return false;
    }
    const int cap = kind == ActionKind::blocage ? limits_.blocksPerDay : limits_.mutesPerDay;
    // Traced: with blocksPerDay 20 and 20 blocks in the last 24 hours, even undone ones, the block
    // is refused and marked for review.
    if (takenToday(kind, state, now) >= cap) {
      reasons.push_back("plafond de " + std::to_string(cap) +
                        (kind == ActionKind::blocage ? " blocages" : " sourdines") + " en 24 h atteint : à examiner");
      needsReview = true;
      return false;
    }
    return true;
  };

  // "masque" stands here for nothing against the account itself.
  ActionKind accountAction = fx.authorAction ? *fx.authorAction : ActionKind::masque;
  // Applied before the gates, so the cap checked is the mute cap.
  if (accountAction == ActionKind::blocage && s.preferMute) {
    accountAction = ActionKind::sourdine;
    decision.reasons.emplace_back("sourdine plutôt que blocage (réglage preferMute)");
  }
  bool needsReview = false;
  if (accountAction != ActionKind::masque &&
      !allowed(accountAction, post.author, account, fx.explicitRule, decision.reasons, needsReview)) {
    // A refused action falls back to masque; the post is still journaled if masking was wanted or
    // the cap asked for review.
    accountAction = ActionKind::masque;
  }
  // The same post acted on in an earlier pass that did not finish: no second entry.
  const bool journaled = std::any_of(state.journal.begin(), state.journal.end(), [&](const JournalEntry& entry) {
    // When such an entry exists, no action is added and decision.action keeps its default.
    return entry.postURI == post.id && entry.author.did == post.author.did && isActive(entry);
  });
  if ((fx.mask || accountAction != ActionKind::masque || needsReview) && !journaled) {
    decision.action = accountAction;
    decision.actions.push_back({accountAction, post.author, post.id, post.text, post.source, decision.detections,
                                decision.reasons, fx.strike, needsReview});
  }

  // Suspects of a raid just declared, through the entry of their own hostile post.
  for (const auto& did : fx.suspectsToMute) {
    // The author's newest active entry is used; a suspect with none is skipped.
    const auto entry = std::find_if(state.journal.rbegin(), state.journal.rend(),
                                    [&](const JournalEntry& old) { return old.author.did == did && isActive(old); });
    if (entry == state.journal.rend()) continue;
    // Checked with an empty AccountState, so only the journal and the entry's stored follow status
    // can stop the mute.
    std::vector<std::string> reasons{"raid déclaré : compte récent parmi les comptes hostiles"};
    bool review = false;
    // Over the cap, its post stays masked as it is; nothing new to record.
    if (!allowed(ActionKind::sourdine, entry->author, {}, false, reasons, review)) continue;
    decision.actions.push_back({ActionKind::sourdine, entry->author, entry->postURI, entry->postText, entry->postSource,
                                entry->detections, reasons, false, false});
  }
  return decision;
}

// date comes from the caller. needsReview is set only when true, and any other field keeps
// JournalEntry's default.
void ModerationPass::commitAction(const ModerationAction& action, const std::optional<std::string>& blockRecordURI,
                                  Date date, ModerationState& state) {
  JournalEntry entry;
  entry.date = date;
  entry.author = action.author;
  entry.postURI = action.postURI;
  entry.postText = action.postText;
  entry.postSource = action.postSource;
  entry.action = action.kind;
  entry.detections = action.detections;
  entry.reasons = action.reasons;
  entry.blockRecordURI = blockRecordURI;
  entry.isStrike = action.isStrike;
  if (action.needsReview) entry.needsReview = true;
  state.journal.push_back(std::move(entry));
}

// Must follow decide on the same state, since the update was computed from state.raid then. run
// calls it after the post's actions.
void ModerationPass::commitPost(const ModerationDecision& decision, ModerationState& state) {
  if (const auto& update = decision.raid) {
    auto& raid = state.raid;
    // The hit is appended unless an equal one is already there, then every hit older than the
    // window is pruned.
    if (std::find(raid.hits.begin(), raid.hits.end(), update->hit) == raid.hits.end()) raid.hits.push_back(update->hit);
    std::erase_if(raid.hits, [&](const RaidDetector::Hit& hit) { return hit.date < update->windowStart; });
    raid.activeUntil = update->activeUntil;
    raid.startedAt = update->startedAt;
    raid.peakAccounts = update->peakAccounts;
    raid.peakSuspicious = update->peakSuspicious;
  }
  // The seen mark comes last, so a post whose pass ends between its actions and this line is
  // judged again; the journaled check in decide then keeps it from a second entry.
  state.markSeen(decision.post.id);
}

namespace {

// How long a 429 asks us to wait: "retry-after" seconds, else until "ratelimit-reset" (Unix
// seconds), else the default; never less than a second.
std::chrono::milliseconds rateLimitWait(const std::map<std::string, std::string>& headers, Date now,
                                        std::chrono::seconds fallback) {
  // The whole value must be a base-10 integer: "", "12abc" and "1.5" all count as absent.
  const auto number = [&](const char* name) -> std::optional<long long> {
    const auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    if (found->second.empty() || *end != '\0') return std::nullopt;
    return value;
  };
  std::chrono::milliseconds wait = fallback;
  // retry-after is preferred over ratelimit-reset.
  if (const auto seconds = number("retry-after")) {
    wait = std::chrono::seconds(*seconds);
  } else if (const auto reset = number("ratelimit-reset")) {
    // The header holds Unix seconds; a reset time already past gives a negative wait, which the
    // max below raises to 1 s.
    const auto at = std::chrono::sys_seconds(std::chrono::seconds(*reset));
    wait = std::chrono::duration_cast<std::chrono::milliseconds>(at - now);
  }
  return std::max<std::chrono::milliseconds>(wait, 1s);
}

}  // namespace

// Retries the operation until it succeeds, waiting on each HTTP 429; any other error is rethrown.
// The return type follows the operation's.
template <typename Operation>
auto ModerationPass::withRateLimit(Operation operation) {
  while (true) {
    try {
      return operation();
    } catch (const BlueskyClient::ClientError& error) {
      if (error.kind() != BlueskyClient::ClientError::Kind::http || error.status() != 429) throw;
      const auto wait = rateLimitWait(error.headers(), clock_.now(), limits_.defaultWait);
      // waits_ counts over the whole pass, since run resets it, not per call.
      if (waits_ >= limits_.rateLimitWaits || wait > limits_.longestWait) {
        // Rounded up, so a 90 s wait is reported as 2 min.
        const auto minutes = std::chrono::ceil<std::chrono::minutes>(wait).count();
        throw ModerationError("Bluesky limite le nombre de requêtes (reprise possible dans " + std::to_string(minutes) +
                              " min) : la passe s'arrête ici, ce qui a été fait est gardé.");
      }
      ++waits_;
      // A stop during the wait ends the pass through Stopped rather than as an error.
      if (!clock_.sleepFor(wait)) throw Stopped{};
    }
  }
}

// Reads at most `pages` pages (none when pages ≤ 0) and stops early on a seen post or a missing or
// empty cursor. Pages are kept whole; run drops the seen posts.
std::vector<FeedPost> ModerationPass::readPages(const std::string& nsid, int pages, const ModerationState& state,
                                                bool timeline) {
  std::vector<FeedPost> posts;
  std::optional<std::string> cursor;
  for (int page = 0; page < pages; ++page) {
    // Checked before each request, so a stop costs at most one more call.
    if (clock_.stopRequested()) throw Stopped{};
    BlueskyClient::Query query{{"limit", std::to_string(limits_.pageSize)}};
    if (cursor) query.emplace_back("cursor", *cursor);
    const json answer = json::parse(withRateLimit(
        [&] { return client_.call("GET", nsid, query, std::nullopt, BlueskyClient::Auth::accessToken); }));
    auto found = timeline ? BlueskyMapping::readTimeline(answer) : BlueskyMapping::readNotifications(answer);
    // Newest first: once a page reaches what an earlier pass saw, the rest was seen too.
    const bool reachedSeen =
        std::any_of(found.begin(), found.end(), [&](const FeedPost& post) { return state.wasSeen(post.id); });
    std::move(found.begin(), found.end(), std::back_inserter(posts));
    const auto next = answer.find("cursor");
    // A page holding a seen post is still kept, but no further page is asked for.
    if (reachedSeen || next == answer.end() || !next->is_string() || next->get<std::string>().empty()) break;
    cursor = next->get<std::string>();
  }
  return posts;
}

std::map<std::string, std::pair<Author, AccountState>> ModerationPass::readProfiles(
    const std::vector<std::string>& dids) {
  std::map<std::string, std::pair<Author, AccountState>> found;
  // One request per batch of kProfilesPerRequest DIDs: with a batch of N, 2N+1 DIDs take three
  // requests. An empty list makes no request.
  for (std::size_t start = 0; start < dids.size(); start += BlueskyClient::kProfilesPerRequest) {
    BlueskyClient::Query query;
    for (std::size_t i = start; i < std::min(dids.size(), start + BlueskyClient::kProfilesPerRequest); ++i)
      query.emplace_back("actors", dids[i]);
    const json answer = json::parse(withRateLimit([&] {
      return client_.call("GET", "app.bsky.actor.getProfiles", query, std::nullopt, BlueskyClient::Auth::accessToken);
    }));
    const auto authors = BlueskyMapping::readProfiles(answer);
    const json& raw = answer.at("profiles");
    // Pairs authors[i] with raw[i] by index, relying on BlueskyMapping::readProfiles giving one
    // author per "profiles" entry, in order.
    for (std::size_t i = 0; i < authors.size(); ++i) {
      AccountState account;
      if (const auto viewer = raw[i].find("viewer"); viewer != raw[i].end() && viewer->is_object()) {
        account.muted = viewer->value("muted", false);
        const auto blocking = viewer->find("blocking");
        // The account is blocked when viewer.blocking is a string; absent or null means not
        // blocked.
        account.blocked = blocking != viewer->end() && blocking->is_string();
      }
      found.insert_or_assign(authors[i].did, std::pair{authors[i], account});
    }
  }
  return found;
}

ModerationPass::Summary ModerationPass::run(ModerationState& state, bool dryRun, const Report& report,
                                            const Save& save) {
  const auto& s = inputs_.settings;
  // The rate-limit budget is per pass.
  waits_ = 0;
  Summary summary;
  try {
    std::vector<FeedPost> posts;
    if (s.scanNotifications) {
      posts = readPages("app.bsky.notification.listNotifications", limits_.notificationPages, state, false);
    }
    if (s.scanTimeline) {
      auto timeline = readPages("app.bsky.feed.getTimeline", limits_.timelinePages, state, true);
      std::move(timeline.begin(), timeline.end(), std::back_inserter(posts));
    }
    // Counts every post read, including the account's own and those already seen.
    summary.read = static_cast<int>(posts.size());

    // Each new post once, oldest first, so that a raid builds up in the order it happened; the
    // account's own posts (its timeline holds them) are never judged.
    const auto me = client_.session();
    std::vector<FeedPost> fresh;
    std::unordered_set<std::string> taken;
    for (auto& post : posts) {
      // With no session, nothing is skipped as the account's own.
      if (me && post.author.did == me->did) continue;
      // A post found in both notifications and timeline is kept once, as its first copy (from
      // notifications, read first).
      if (!state.wasSeen(post.id) && taken.insert(post.id).second) fresh.push_back(std::move(post));
    }
    // stable_sort keeps the reading order for posts with the same date.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const FeedPost& a, const FeedPost& b) { return a.createdAt < b.createdAt; });

    // Profiles only for the authors a rule may look at: something found, or a link to check.
    std::vector<std::vector<Detection>> found;
    // found is parallel to fresh by index; wanted lists each DID once.
    std::vector<std::string> wanted;
    std::unordered_set<std::string> asked;
    for (const auto& post : fresh) {
      found.push_back(classifier_.analyze(post.text));
      const bool linksFlagged = std::any_of(post.links.begin(), post.links.end(), [&](const std::string& link) {
        return flaggedDomainOf(link, inputs_.domains) != nullptr;
      });
      if ((!found.back().empty() || linksFlagged) && asked.insert(post.author.did).second) {
        wanted.push_back(post.author.did);
      }
    }
    // Other authors keep the feed's author data and a default AccountState.
    const auto profiles = readProfiles(wanted);

    for (std::size_t i = 0; i < fresh.size(); ++i) {
      // Checked before each post; the post not reached stays unseen for the next pass.
      if (clock_.stopRequested()) {
        summary.interrupted = true;
        break;
      }
      FeedPost& post = fresh[i];
      AccountState account;
      if (const auto profile = profiles.find(post.author.did); profile != profiles.end()) {
        // The profile's data, such as follow status, creation date and followers, replaces the
        // feed's before the rules run.
        post.author = profile->second.first;
        account = profile->second.second;
      }
      // found[i] is used only here, so it is moved.
      const ModerationDecision decision = decide(post, std::move(found[i]), state, account);
      for (const auto& action : decision.actions) {
        std::optional<std::string> recordURI;
        // In a dry run no network call is made, yet actions are still journaled in the in-memory
        // state; only saving is skipped.
        if (!dryRun && action.kind == ActionKind::blocage) {
          recordURI = withRateLimit([&] { return client_.block(action.author.did); });
        } else if (!dryRun && action.kind == ActionKind::sourdine) {
          // The lambda returns 0 only so withRateLimit has a value to return.
          withRateLimit([&] {
            client_.mute(action.author.did);
            return 0;
          });
        }
        commitAction(action, recordURI, clock_.now(), state);
        // Review entries that fell back to masque are counted as masked.
        ++(action.kind == ActionKind::blocage    ? summary.blocked
           : action.kind == ActionKind::sourdine ? summary.muted
                                                 : summary.masked);
        // Saved after each block or mute, so an error later in the pass still leaves it recorded;
        // masque entries wait for the final save.
        if (!dryRun && action.kind != ActionKind::masque) save(state);
      }
      // Called after the post's actions, so the seen mark never precedes them.
      commitPost(decision, state);
      ++summary.decided;
      if (report) report(decision);
    }
  } catch (const Stopped&) {
    // A stop ends normally, and the save below still runs unless dry.
    summary.interrupted = true;
  } catch (...) {
    // Saves what was done, then rethrows the original error; the save's own failure is dropped.
    if (!dryRun) {
      try {
        save(state);
      } catch (const std::exception&) {
        // The network's error is the one to tell.
      }
    }
    throw;
  }
  if (!dryRun) save(state);
  return summary;
}

// Marks one journal entry undone by id, undoing its block or mute on Bluesky first; the caller
// must save the state.
void ModerationPass::undo(BlueskyClient& client, ModerationState& state, const Uuid& id) {
  const auto entry = std::find_if(state.journal.begin(), state.journal.end(),
                                  [&](const JournalEntry& candidate) { return candidate.id == id; });
  if (entry == state.journal.end()) {
    throw ModerationError("Aucune entrée du journal n'a l'identifiant « " + id.string() + " ».");
  }
  if (entry->status == JournalEntry::Status::annule) throw ModerationError("Cette entrée du journal est déjà annulée.");
  // The network call comes before the status change, so a failing call leaves the entry active. A
  // masque entry is only marked undone.
  if (entry->action == ActionKind::blocage) {
    if (!entry->blockRecordURI) {
      throw ModerationError("Ce blocage n'a pas d'enregistrement connu : débloque @" + entry->author.handle +
                            " depuis Bluesky.");
    }
    // A block is undone through its record URI, a mute through the DID.
    client.unblock(*entry->blockRecordURI);
  } else if (entry->action == ActionKind::sourdine) {
    client.unmute(entry->author.did);
  }
  entry->status = JournalEntry::Status::annule;
}

// With an action, describes that action, which may concern a suspect's earlier post; without one,
// the decision's post, with a null "action". ordered_json keeps the keys in the order set here.
nlohmann::ordered_json decisionJson(const ModerationDecision& decision, const ModerationAction* action, bool dryRun) {
  const Author& author = action ? action->author : decision.post.author;
  nlohmann::ordered_json line;
  line["post"] = action ? action->postURI : decision.post.id;
  line["did"] = author.did;
  line["handle"] = author.handle;
  line["action"] = action ? nlohmann::ordered_json(std::string(toString(action->kind))) : nlohmann::ordered_json();
  auto& detections = line["detections"] = nlohmann::ordered_json::array();
  for (const auto& detection : action ? action->detections : decision.detections) {
    detections.push_back(
        {{"category", toString(detection.category)}, {"score", detection.score}, {"trigger", detection.trigger}});
  }
  line["reasons"] = action ? action->reasons : decision.reasons;
  line["dryRun"] = dryRun;
  return line;
}

}  // namespace iridane
