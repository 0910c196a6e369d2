/*
 * Runs the three moderation commands over files kept in a data folder. The moderate loop reads
 * settings, figures and domains once, builds the pipeline classifier, then runs ModerationPass
 * passes under a file lock, printing each decision and a summary. Journal prints the saved state's
 * entries, and undo reverses one entry under the same lock before saving. The SIGINT handler only
 * sets an atomic flag, which is handed to the system clock so that a pass can end between steps.
 * Bluesky failures become French messages, and every file error ends the command with status 1.
 */
#include "BlueskyModerateCommand.hpp"

#include "Platform/FileLock.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/UnicodeText.hpp"
#include "Sources/Services/Lexicon.hpp"
#include "Sources/Services/DetectionPipeline.hpp"

#include <csignal>
#include <iostream>

namespace iridane {

namespace fs = std::filesystem;

// The engine's best classifier: the detection pipeline over the shipped lexicon.
std::unique_ptr<ToxicityClassifier> moderationClassifier() {
  // Built anew on each call, and the caller owns the result; blueskyModerate keeps this one for
  // the whole command, across every pass.
  return std::make_unique<DetectionPipeline>(Lexicon::shipped(), ContextRules::shipped());
}

namespace {

// Moderate and undo both lock this same file around their load and save of the state.
constexpr const char* kLockName = ".moderation.lock";

std::optional<fs::path> dataFolder(const ModerationCommandOptions& options, std::ostream& err) {
  // options.dataFolder wins if given. Otherwise the default is used, which is empty when neither
  // variable named in the message below is set.
  auto folder = options.dataFolder ? options.dataFolder : ModerationFiles::defaultDataFolder();
  if (!folder) {
    err << "iridanectl : impossible de trouver le dossier de données (ni XDG_DATA_HOME ni HOME).\n";
    return folder;
  }
  std::error_code ignored;
  // A failure to create the folder is not reported here; the caller goes on with the path.
  fs::create_directories(*folder, ignored);  // where the lock and the state go
  return folder;
}

// The French text of a failure met while talking to Bluesky.
std::optional<std::string> networkFailure(std::exception_ptr failure) {
  // Rethrowing sorts the exception by type. Anything unknown yields nullopt, so the caller can
  // rethrow it unchanged with a bare throw instead of turning it into a message and status 1.
  try {
    std::rethrow_exception(failure);
  } catch (const BlueskyClient::ClientError& error) {
    return error.what();
  } catch (const HttpTransportError& error) {
    return error.what();
  } catch (const ModerationError& error) {
    return error.what();
  } catch (const DecodingError& error) {
    // Decoding errors keep their detail behind a prefix naming the server reply, while a raw JSON
    // library error gives only the fixed text.
    return std::string("réponse illisible du serveur Bluesky : ") + error.what();
  } catch (const nlohmann::json::exception&) {
    return "réponse illisible du serveur Bluesky.";
  } catch (...) {
    return std::nullopt;
  }
}

void printDecision(const ModerationDecision& decision, bool dryRun, bool json, std::ostream& out) {
  if (json) {
    // In JSON a decision line with a null action comes first when there is no action, or when the
    // first action targets someone other than the post's author. So a decision with two actions
    // against the author prints two lines, and one with no action prints one line.
    if (decision.actions.empty() || decision.actions.front().author.did != decision.post.author.did) {
      out << decisionJson(decision, nullptr, dryRun).dump() << "\n";
    }
    for (const auto& action : decision.actions) out << decisionJson(decision, &action, dryRun).dump() << "\n";
    return;
  }
  // Text mode prints only actions, so a decision without any action prints nothing here.
  for (const auto& action : decision.actions) {
    out << (dryRun ? "[simulation] " : "") << toString(action.kind) << " @" << action.author.handle << " — « "
        << UnicodeText::prefix(action.postText, 80) << " »\n";
    for (const auto& reason : action.reasons) out << "    " << reason << "\n";
  }
}

void printSummary(const ModerationPass::Summary& summary, bool dryRun, std::ostream& out) {
  out << "Passe terminée : " << summary.read << " publication(s) lue(s), " << summary.decided << " nouvelle(s) ; "
      << summary.masked << " masquée(s), " << summary.muted << " sourdine(s), " << summary.blocked << " blocage(s)";
  if (summary.interrupted) out << " ; interrompue, la suite à la prochaine passe";
  if (dryRun) out << " (simulation : rien n'a été fait sur Bluesky ni enregistré)";
  out << ".\n";
}

// Set only by onInterrupt and read through the clock. It is atomic so the store made inside the
// signal handler needs no lock.
std::atomic<bool> interrupted{false};

// C linkage for the function that sigaction receives; it does nothing but store the flag.
extern "C" void onInterrupt(int) { interrupted.store(true); }

}  // namespace

int blueskyModerate(BlueskyClient& client, const ModerationCommandOptions& options, ModerationClock& clock,
                    std::ostream& out, std::ostream& err) {
  const auto folder = dataFolder(options, err);
  if (!folder) return 1;
  const ModerationFiles files(*folder, options.settings);
  ModerationPass::Inputs inputs;
  try {
    // Settings, figures and domains are read once for every pass of this command, so a change on
    // disk needs a new command.
    inputs = {files.loadSettings(), files.loadFigures(), files.loadDomains()};
    files.loadState();  // an unreadable state stops everything before the network is asked anything
  } catch (const ModerationFileError& error) {
    err << "iridanectl : " << error.what() << "\n";
    return 1;
  }
  const auto classifier = moderationClassifier();
  ModerationPass pass(client, *classifier, clock, inputs);
  // The poll interval is floored at one second: 0.25 gives 1000 ms and 2.5 gives 2500 ms.
  // duration_cast to milliseconds truncates anything finer.
  const auto poll = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(std::max(1.0, inputs.settings.pollIntervalSeconds)));

  std::optional<ModerationState> simulated;  // a dry run's passes build on each other, in memory only
  while (true) {
    try {
      // Another iridanectl (an undo, say) waits for the pass; each pass starts from the saved state.
      const FileLock lock(*folder / kLockName);
      ModerationState saved;
      // A real pass reloads the state each time it holds the lock, so an undo made between two
      // passes is seen by the next one.
      if (!options.dryRun) saved = files.loadState();
      // A dry run reads the disk only on its first pass and keeps its in-memory copy after that.
      if (options.dryRun && !simulated) simulated = files.loadState();
      ModerationState& state = options.dryRun ? *simulated : saved;
      // Decisions are printed as the pass makes them. The second callback hands the state to
      // files.saveState, and when it is called is up to ModerationPass.
      const auto summary = pass.run(
          state, options.dryRun,
          [&](const ModerationDecision& decision) { printDecision(decision, options.dryRun, options.json, out); },
          [&](const ModerationState& current) { files.saveState(current); });
      // With --json the summary goes to err, so out holds only JSON lines.
      printSummary(summary, options.dryRun, options.json ? err : out);
      // An interrupted pass ends the command at once with 0, even in watch mode, and skips the
      // sleep.
      if (summary.interrupted) return 0;
    } catch (const ModerationFileError& error) {
      // File errors end even a watch run.
      err << "iridanectl : " << error.what() << "\n";
      return 1;
    } catch (...) {
      const auto message = networkFailure(std::current_exception());
      // Unknown exceptions leave this function unchanged. A network failure ends a single run with
      // 1, while a watch run logs it and waits for the next pass.
      if (!message) throw;
      err << "iridanectl : " << *message << "\n";
      if (!options.watch) return 1;
    }
    // Without watch the command ends after one pass. In watch mode it ends with 0 when the clock
    // reports a stop or sleepFor returns false, and otherwise loops.
    if (!options.watch || clock.stopRequested() || !clock.sleepFor(poll)) return 0;
  }
}

int blueskyModerate(BlueskyClient& client, const ModerationCommandOptions& options) {
  // Ctrl+C ends the pass after its current step; a second one ends the program at once.
  interrupted.store(false);
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // SA_RESETHAND restores the default action after the first SIGINT, which is why a second Ctrl+C
  // terminates the process.
  action.sa_flags = SA_RESETHAND;
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);
  SystemModerationClock clock(&interrupted);
  const int status = blueskyModerate(client, options, clock, std::cout, std::cerr);
  // Puts back whatever SIGINT handler was installed before this command.
  sigaction(SIGINT, &previous, nullptr);
  return status;
}

int blueskyJournal(const ModerationCommandOptions& options, std::ostream& out, std::ostream& err) {
  const auto folder = dataFolder(options, err);
  if (!folder) return 1;
  try {
    // Reads the saved state once, without the settings path, and prints the journal in the state's
    // order.
    const ModerationState state = ModerationFiles(*folder).loadState();
    for (const auto& entry : state.journal) {
      if (options.json) {
        // Each entry is written through its nlohmann conversion, one object per line; an empty
        // journal writes nothing in JSON mode.
        out << nlohmann::json(entry).dump() << "\n";
        continue;
      }
      out << entry.id.string() << "  " << Iso8601::format(entry.date, Iso8601::Fraction::none) << "  "
          << toString(entry.action) << "  " << toString(entry.status) << "  @" << entry.author.handle
          << (entry.needsReview.value_or(false) ? "  (à examiner)" : "") << "\n    « "
          << UnicodeText::prefix(entry.postText, 80) << " »\n";
      for (const auto& reason : entry.reasons) out << "    " << reason << "\n";
    }
    if (!options.json && state.journal.empty()) out << "Le journal est vide.\n";
    return 0;
  } catch (const ModerationFileError& error) {
    err << "iridanectl : " << error.what() << "\n";
    return 1;
  }
}

int blueskyJournal(const ModerationCommandOptions& options) { return blueskyJournal(options, std::cout, std::cerr); }

int blueskyUndo(BlueskyClient& client, const std::string& id, const ModerationCommandOptions& options,
                std::ostream& out, std::ostream& err) {
  // A malformed id returns 2 before the data folder is looked up, which keeps usage errors apart
  // from file and network errors (status 1).
  const auto uuid = Uuid::parse(id);
  if (!uuid) {
    err << "iridanectl : « " << id << " » n'est pas un identifiant d'entrée du journal.\n";
    return 2;
  }
  const auto folder = dataFolder(options, err);
  if (!folder) return 1;
  const ModerationFiles files(*folder);
  try {
    // The lock is held from the load to the save, the same span a moderate pass holds it for.
    const FileLock lock(*folder / kLockName);
    ModerationState state = files.loadState();
    ModerationPass::undo(client, state, *uuid);
    // Reached only if undo returns; when undo throws, the loaded state is not saved.
    files.saveState(state);
    out << "Entrée " << uuid->string() << " annulée.\n";
    return 0;
  } catch (const ModerationFileError& error) {
    err << "iridanectl : " << error.what() << "\n";
    return 1;
  } catch (...) {
    const auto message = networkFailure(std::current_exception());
    if (!message) throw;
    err << "iridanectl : " << *message << "\n";
    return 1;
  }
}

int blueskyUndo(BlueskyClient& client, const std::string& id, const ModerationCommandOptions& options) {
  return blueskyUndo(client, id, options, std::cout, std::cerr);
}

}  // namespace iridane
