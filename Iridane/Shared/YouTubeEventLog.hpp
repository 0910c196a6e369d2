#pragma once
// The event log's own codec. The log holds up to a few thousand events and every "log"
// message reads and rewrites it whole, so it is read with simdjson and written directly,
// with exactly the strict rules of decodeYouTubeEvent() and the form of its to_json(). A file
// simdjson cannot parse is read again by the general reader before it counts as unreadable.

#include "YouTubeShared.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iridane::YouTubeEventLog {

// The events of a log file; nothing when the text is not a JSON array of valid events.
std::optional<std::vector<YouTubeEvent>> read(std::string_view json);

// The compact JSON array of the events (dates in whole seconds, optional keys left out).
std::string write(const std::vector<YouTubeEvent>& events);

}  // namespace iridane::YouTubeEventLog
