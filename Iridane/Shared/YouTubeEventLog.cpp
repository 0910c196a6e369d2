/*
 * Reads and writes the event log without the general JSON DOM. read() strips a byte-order mark,
 * tries simdjson with a hand-written decode() that tracks required keys in a bitmask, and retries
 * with nlohmann only when that fails. write() builds the array in a Buffer and escapes strings
 * through putString(), which tests eight bytes at a time.
 */
#include "YouTubeEventLog.hpp"

#include "SharedStore.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace iridane::YouTubeEventLog {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

struct Invalid {};

// The view points into the thread's simdjson parser and lasts only until its next parse, so
// callers copy it into std::string.
std::string_view text(const element& value) {
  std::string_view result;
  if (value.get_string().get(result) != simdjson::SUCCESS) throw Invalid{};
  return result;
}

// One bit per required key; allRequired is the nine low bits, 0x1FF. category and score are
// optional and have no bit.
enum Field : unsigned {
  id = 1 << 0,
  date = 1 << 1,
  kind = 1 << 2,
  action = 1 << 3,
  channelHandle = 1 << 4,
  channelName = 1 << 5,
  text_ = 1 << 6,
  url = 1 << 7,
  reasons = 1 << 8,
  allRequired = (1 << 9) - 1,
};

// One pass over the object's members; a repeated key counts with its last value, as the
// general JSON reader does.
YouTubeEvent decode(const element& value) {
  object event;
  if (value.get_object().get(event) != simdjson::SUCCESS) throw Invalid{};
  YouTubeEvent result;
  unsigned seen = 0;
  for (const auto field : event) {
    const std::string_view key = field.key;
    const element& member = field.value;
    if (key == "id") {
      const auto parsed = Uuid::parse(text(member));
      if (!parsed) throw Invalid{};
      result.id = *parsed;
      seen |= Field::id;
    } else if (key == "date") {
      const auto parsed = SharedStore::parseDate(text(member));
      if (!parsed) throw Invalid{};
      result.date = *parsed;
      seen |= Field::date;
    } else if (key == "kind") {
      const auto parsed = kindFromString(text(member));
      if (!parsed) throw Invalid{};
      result.kind = *parsed;
      seen |= Field::kind;
    } else if (key == "action") {
      const auto parsed = actionFromString(text(member));
      if (!parsed) throw Invalid{};
      result.action = *parsed;
      seen |= Field::action;
    } else if (key == "channelHandle") {
      result.channelHandle = text(member);
      seen |= Field::channelHandle;
    } else if (key == "channelName") {
      result.channelName = text(member);
      seen |= Field::channelName;
    } else if (key == "text") {
      result.text = text(member);
      seen |= Field::text_;
    } else if (key == "url") {
      result.url = text(member);
      seen |= Field::url;
    } else if (key == "category") {
      // Reset first so that a later null for a repeated key clears an earlier value, keeping the
      // last-wins rule.
      result.category.reset();
      if (!member.is_null()) result.category = std::string(text(member));
    } else if (key == "score") {
      result.score.reset();
      if (member.is_null()) continue;
      double score;
      // get_double also converts integer values; non-finite values are refused.
      if (!member.is_number() || member.get_double().get(score) != simdjson::SUCCESS || !std::isfinite(score)) {
        throw Invalid{};
      }
      result.score = score;
    } else if (key == "reasons") {
      simdjson::dom::array list;
      if (member.get_array().get(list) != simdjson::SUCCESS) throw Invalid{};
      result.reasons.clear();
      result.reasons.reserve(list.size());
      for (const element reason : list) result.reasons.emplace_back(text(reason));
      seen |= Field::reasons;
    }
  }
  // A missing key leaves its bit clear; for example, no "url" gives 0x17F, and the event fails.
  if (seen != Field::allRequired) throw Invalid{};
  return result;
}

// An output buffer that grows by doubling; appending is a bounds check and a copy.
class Buffer {
 public:
  explicit Buffer(std::size_t capacity) : data_(capacity, '\0') {}

  // Returns room for count bytes without counting them; the caller writes, then commit()s the
  // length actually used. The pointer is good only until the next reserve or put, either of which
  // may reallocate.
  char* reserve(std::size_t count) {
    if (size_ + count > data_.size()) [[unlikely]]
      grow(count);
    return data_.data() + size_;
  }
  void commit(std::size_t count) { size_ += count; }
  void put(char c) {
    *reserve(1) = c;
    ++size_;
  }
  void put(std::string_view text) {
    std::memcpy(reserve(text.size()), text.data(), text.size());
    size_ += text.size();
  }
  std::string finish() {
    data_.resize(size_);
    return std::move(data_);
  }

 private:
  // Grows to at least what is needed: with 10 bytes held, 8 used and 5 asked for, the new size is
  // max(20, 13) = 20.
  [[gnu::noinline]] void grow(std::size_t count) { data_.resize(std::max(data_.size() * 2, size_ + count)); }

  std::string data_;
  std::size_t size_ = 0;
};

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// True when one of the 8 bytes is a control character, a quotation mark or a backslash
// (word-at-a-time tests; texts rarely hold any, so most words are copied untouched).
bool wordNeedsEscape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // hasZero is true when some byte of v is zero; XOR with a repeated quote or backslash turns the
  // matching bytes into zeros.
  const auto hasZero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  // Subtracting 0x20 from every byte sets the high bit of each byte that was below 0x20; ~word
  // masks out bytes that already had it set, so UTF-8 bytes above 0x7F never count.
  const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
  return control || hasZero(word ^ (ones * '"')) || hasZero(word ^ (ones * '\\'));
}

void putString(Buffer& out, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  out.put('"');
  // plain is where the text not yet copied begins; runs without escapes go out in one put.
  std::size_t plain = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    // The word test only skips ahead; a flagged word, or a tail under 8 bytes, is examined one
    // byte at a time.
    if (i + 8 <= value.size()) {
      std::uint64_t word;
      std::memcpy(&word, value.data() + i, sizeof word);
      if (!wordNeedsEscape(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(value[i++]);
    if (!needsEscape(c)) continue;
    // Copies value[plain, i-1); for a"b this flushes "a", writes \" and leaves plain at 2, so "b"
    // goes out at the end.
    out.put(value.substr(plain, i - 1 - plain));
    plain = i;
    switch (c) {
      case '"':
        out.put("\\\"");
        break;
      case '\\':
        out.put("\\\\");
        break;
      case '\b':
        out.put("\\b");
        break;
      case '\f':
        out.put("\\f");
        break;
      case '\n':
        out.put("\\n");
        break;
      case '\r':
        out.put("\\r");
        break;
      case '\t':
        out.put("\\t");
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0F]};
        out.put(std::string_view(escape, sizeof escape));
      }
    }
  }
  out.put(value.substr(plain));
  out.put('"');
}

// `,"key":` (or without the comma for the first member).
void putKey(Buffer& out, std::string_view key, bool first = false) {
  if (!first) out.put(',');
  out.put('"');
  out.put(key);
  out.put("\":");
}

// The general reader: nlohmann's DOM and decodeYouTubeEvents().
std::optional<std::vector<YouTubeEvent>> readGenerally(std::string_view json) {
  const auto document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::nullopt;
  try {
    return decodeYouTubeEvents(document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<YouTubeEvent>> readQuickly(std::string_view json) {
  // thread_local keeps one parser per thread and reuses its buffers between reads.
  thread_local simdjson::dom::parser parser;
  const simdjson::padded_string padded(json);
  element document;
  if (parser.parse(padded).get(document) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::array array;
  if (document.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  std::vector<YouTubeEvent> events;
  events.reserve(array.size());
  try {
    // One invalid event makes the whole log unreadable here and sends read() on to the general
    // reader.
    for (const element value : array) events.push_back(decode(value));
  } catch (const Invalid&) {
    return std::nullopt;
  }
  return events;
}

}  // namespace

std::optional<std::vector<YouTubeEvent>> read(std::string_view json) {
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  if (json.starts_with(byteOrderMark)) json.remove_prefix(byteOrderMark.size());
  if (auto events = readQuickly(json)) return events;
  // simdjson refuses some documents the general reader takes (integers beyond 64 bits, nesting
  // beyond its depth limit); a log is only unreadable when neither reads it.
  return readGenerally(json);
}

std::string write(const std::vector<YouTubeEvent>& events) {
  // The estimate is 400 bytes per event plus the two brackets; Buffer grows past it as needed.
  Buffer out(events.size() * 400 + 2);
  out.put('[');
  bool firstEvent = true;
  for (const auto& event : events) {
    if (!firstEvent) out.put(',');
    firstEvent = false;
    out.put('{');
    putKey(out, "id", /*first=*/true);
    out.put('"');
    event.id.write(out.reserve(Uuid::kTextLength));
    out.commit(Uuid::kTextLength);
    out.put('"');
    putKey(out, "date");
    out.put('"');
    // Room for the longest date is reserved, but only the length that encodeDate() returns is
    // counted.
    out.commit(SharedStore::encodeDate(event.date, out.reserve(Iso8601::kMaximumLength)));
    out.put('"');
    putKey(out, "kind");
    putString(out, toString(event.kind));
    putKey(out, "action");
    putString(out, toString(event.action));
    putKey(out, "channelHandle");
    putString(out, event.channelHandle);
    putKey(out, "channelName");
    putString(out, event.channelName);
    putKey(out, "text");
    putString(out, event.text);
    putKey(out, "url");
    putString(out, event.url);
    // category and score are written only when present, just as to_json() leaves them out.
    if (event.category) {
      putKey(out, "category");
      putString(out, *event.category);
    }
    if (event.score) {
      putKey(out, "score");
      // to_chars writes the shortest text that reads back as the same double, which fits well
      // within 32 bytes.
      char* number = out.reserve(32);
      out.commit(static_cast<std::size_t>(std::to_chars(number, number + 32, *event.score).ptr - number));
    }
    putKey(out, "reasons");
    out.put('[');
    for (std::size_t i = 0; i < event.reasons.size(); ++i) {
      if (i > 0) out.put(',');
      putString(out, event.reasons[i]);
    }
    out.put("]}");
  }
  out.put(']');
  return out.finish();
}

}  // namespace iridane::YouTubeEventLog
