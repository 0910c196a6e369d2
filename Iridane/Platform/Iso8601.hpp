#pragma once
// ISO 8601 internet date-times (RFC 3339): YYYY-MM-DDTHH:MM:SS, optional fraction,
// zone Z or ±HH:MM. Written in UTC with the letter Z.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace iridane {

// A point in time on the system clock, to the microsecond: every year from 0000 to 9999
// that an ISO 8601 text can name fits (nanoseconds would stop at 1677 and 2262).
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current time as a Date.
inline Date now() { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); }

namespace Iso8601 {

enum class Fraction {
  none,         // no fractional seconds: the text must not have any
  milliseconds  // fractional seconds: the text must have some; written with three digits
};

// Reads a date-time in the given form; nothing when the text is not exactly that form.
std::optional<Date> parse(std::string_view text, Fraction fraction);

// Writes the date in UTC with the letter Z; Fraction::none drops everything below the second.
std::string format(Date date, Fraction fraction);

// The same text written to `out`, which must hold kMaximumLength characters; returns the length.
inline constexpr std::size_t kMaximumLength = 24;
std::size_t format(Date date, Fraction fraction, char* out);

}  // namespace Iso8601
}  // namespace iridane
