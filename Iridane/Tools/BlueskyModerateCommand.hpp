#pragma once
// `iridanectl bluesky moderate`, `journal` and `undo` as plain functions of parsed options, so
// that whichever option parser iridanectl uses only has to call them. Each returns the exit
// status and writes its French errors on `err`.

#include "Sources/Services/BlueskyClient.hpp"
#include "Sources/Services/ModerationPass.hpp"
#include "Sources/Services/ToxicityClassifier.hpp"

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace iridane {

struct ModerationCommandOptions {
  bool watch = false;                               // repeat every pollIntervalSeconds until Ctrl+C
  bool dryRun = false;                              // decide and report, act on nothing, save nothing
  bool json = false;                                // one JSON object per decision (moderate) or per entry (journal)
  std::optional<std::filesystem::path> settings;    // instead of the data folder's settings
  std::optional<std::filesystem::path> dataFolder;  // instead of $XDG_DATA_HOME/Iridane
};

// The classifier the moderation pass judges with.
std::unique_ptr<ToxicityClassifier> moderationClassifier();

// One pass, or passes until Ctrl+C with `watch`, on the system clock.
int blueskyModerate(BlueskyClient& client, const ModerationCommandOptions& options);
int blueskyModerate(BlueskyClient& client, const ModerationCommandOptions& options, ModerationClock& clock,
                    std::ostream& out, std::ostream& err);

// Lists the journal, oldest first.
int blueskyJournal(const ModerationCommandOptions& options);
int blueskyJournal(const ModerationCommandOptions& options, std::ostream& out, std::ostream& err);

// Undoes the journal entry `id`: unblock or unmute on Bluesky, then status "annule".
int blueskyUndo(BlueskyClient& client, const std::string& id, const ModerationCommandOptions& options);
int blueskyUndo(BlueskyClient& client, const std::string& id, const ModerationCommandOptions& options,
                std::ostream& out, std::ostream& err);

}  // namespace iridane
