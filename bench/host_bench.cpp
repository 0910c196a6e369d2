// Cost of one message in the extension handler, against the floor of reading the event log
// and writing the same bytes back atomically.

#include "Extension/SafariWebExtensionHandler.hpp"
#include "Platform/FileManager.hpp"
#include "Shared/SharedStore.hpp"
#include "Shared/YouTubeEventLog.hpp"
#include "Shared/YouTubeShared.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace iridane;
using nlohmann::json;

// A shared directory under /tmp holding 50 blocked channels and `events` logged events.
class SharedFixture {
 public:
  // Points FileManager at a fresh temporary root for the fixture's lifetime and saves 50 channels
  // and `events` events through SharedStore. It then keeps the bytes that were written, so
  // restore() can put both files back exactly.
  explicit SharedFixture(int events) {
    std::string pattern = (fs::temp_directory_path() / "iridane-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    FileManager::setCurrentForTesting(FileManager(root_));
    std::vector<BlockedChannel> channels;
    for (int i = 0; i < 50; ++i) {
      channels.push_back({Uuid::random(), "@chaine" + std::to_string(i), "Chaîne " + std::to_string(i),
                          "Bloquée depuis Safari", now()});
    }
    SharedStore::save(channels, kBlockedChannelsFile);
    std::vector<YouTubeEvent> log;
    for (int i = 0; i < events; ++i) log.push_back(event());
    SharedStore::save(log, kYouTubeEventsFile);
    channelsBytes_ = *FileManager::readFile(file(kBlockedChannelsFile));
    eventsBytes_ = *FileManager::readFile(file(kYouTubeEventsFile));
  }
  // The redirection is undone before the directory is removed. Each benchmark creates and destroys
  // its own fixture.
  ~SharedFixture() {
    FileManager::setCurrentForTesting(std::nullopt);
    fs::remove_all(root_);
  }

  // A fresh id and date on each call keep the five events logged per iteration distinct from one
  // another and from the fixture's own events.
  static YouTubeEvent event() {
    YouTubeEvent e;
    e.id = Uuid::random();
    e.date = now();
    e.kind = YouTubeEvent::Kind::comment;
    e.action = YouTubeEvent::Action::masque;
    e.channelHandle = "@une_chaine";
    e.channelName = "Une chaîne";
    e.text = "Un commentaire masqué parce qu'il contenait une insulte envers un groupe.";
    e.url = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
    e.category = "racisme";
    e.score = 0.87;
    e.reasons = {"insulte", "cible un groupe"};
    return e;
  }

  fs::path file(std::string_view name) const { return SharedStore::dir() / fs::path(std::string(name)); }
  // Writing the saved bytes back returns both files to their starting state. Each timed message
  // then sees the same 1999-event log and 50 channels, not files grown by earlier iterations.
  void restore() const {
    FileManager::writeAtomically(file(kBlockedChannelsFile), channelsBytes_);
    FileManager::writeAtomically(file(kYouTubeEventsFile), eventsBytes_);
  }

 private:
  fs::path root_;
  std::string channelsBytes_;
  std::string eventsBytes_;
};

// The message is wrapped under kExtensionMessageKey in a single item, and the callback keeps the
// userInfo of the first returned item. The reply is read as soon as beginRequest returns, so it
// holds the answer only if the handler completes within that call; otherwise it stays null.
json send(SafariWebExtensionHandler& handler, const json& message) {
  json reply;
  ExtensionContext context({ExtensionItem{json{{std::string(kExtensionMessageKey), message}}}},
                           [&](std::vector<ExtensionItem> items) { reply = std::move(items[0].userInfo); });
  handler.beginRequest(context);
  return reply;
}

void BM_Config(benchmark::State& state) {
  SharedFixture fixture(1999);
  SafariWebExtensionHandler handler;
  const json message{{"type", "config"}};
  for (auto _ : state) benchmark::DoNotOptimize(send(handler, message));
}
BENCHMARK(BM_Config)->Unit(benchmark::kMicrosecond);

void BM_LogFiveIntoFullLog(benchmark::State& state) {
  SharedFixture fixture(1999);
  SafariWebExtensionHandler handler;
  for (auto _ : state) {
    // Restoring the files and building the five events happen outside the timed part, so the
    // figure covers only the send itself.
    state.PauseTiming();
    fixture.restore();
    json events = json::array();
    for (int i = 0; i < 5; ++i) events.push_back(SharedFixture::event());
    const json message{{"type", "log"}, {"events", std::move(events)}};
    state.ResumeTiming();
    benchmark::DoNotOptimize(send(handler, message));
  }
}
BENCHMARK(BM_LogFiveIntoFullLog)->Unit(benchmark::kMicrosecond);

// The floor for the same log: read the file, write the same bytes back atomically.
void BM_RawFloorFullLog(benchmark::State& state) {
  SharedFixture fixture(1999);
  const auto path = fixture.file(kYouTubeEventsFile);
  for (auto _ : state) {
    // This is the floor: the same file read and written back atomically with no decoding. Whatever
    // the log benchmark adds beyond it comes from the handler's own work.
    auto bytes = FileManager::readFile(path);
    FileManager::writeAtomically(path, *bytes);
  }
}
BENCHMARK(BM_RawFloorFullLog)->Unit(benchmark::kMicrosecond);

// The event log's codec alone, without files: decode 1999 events and write them back.
void BM_EventLogCodec(benchmark::State& state) {
  SharedFixture fixture(1999);
  const auto bytes = *FileManager::readFile(fixture.file(kYouTubeEventsFile));
  for (auto _ : state) {
    auto events = YouTubeEventLog::read(bytes);
    benchmark::DoNotOptimize(YouTubeEventLog::write(*events));
  }
  // Iterations times the file size lets the report express the codec's cost as bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_EventLogCodec)->Unit(benchmark::kMicrosecond);

void BM_BlockChannel(benchmark::State& state) {
  SharedFixture fixture(1999);
  SafariWebExtensionHandler handler;
  const json message{{"type", "blockChannel"},
                     {"handle", "https://www.youtube.com/@NouvelleChaine"},
                     {"name", "Nouvelle chaîne"},
                     {"reason", "harcèlement"}};
  for (auto _ : state) {
    state.PauseTiming();
    // Restoring before each send means every iteration starts from the same 50 channels, without
    // the channel blocked in the previous iteration.
    fixture.restore();
    state.ResumeTiming();
    benchmark::DoNotOptimize(send(handler, message));
  }
}
BENCHMARK(BM_BlockChannel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
