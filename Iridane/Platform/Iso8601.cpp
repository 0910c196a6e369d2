/*
 * Converts between an instant and the fixed ISO 8601 form YYYY-MM-DDTHH:MM:SS, with or without a
 * fraction, ending in Z or an hours-and-minutes offset. parse reads the text strictly from left to
 * right with two small helpers, checks the calendar day and time, applies the offset to reach UTC
 * and refuses results outside years 0000 to 9999. format writes UTC only, into a caller's buffer,
 * by laying digits over a fixed pattern.
 */
#include "Iso8601.hpp"

#include <algorithm>

namespace iridane::Iso8601 {

namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `pos`, advancing it.
bool digits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  // The length is checked before any character is read, so a short text fails rather than reading
  // past its end.
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<Date> parse(std::string_view text, Fraction fraction) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Every field has a fixed width and every separator is required: a one-digit month or a space in
  // place of T fails.
  if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !digits(text, pos, 2, day) || !expect(text, pos, 'T') || !digits(text, pos, 2, hour) ||
      !expect(text, pos, ':') || !digits(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !digits(text, pos, 2, second)) {
    return std::nullopt;
  }
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  // ok() rejects days a month does not have; a leap second of 60 is refused too.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  microseconds fractionPart{0};
  // In the milliseconds form a dot and at least one digit are required; in the seconds form a
  // fraction fails, since the next character must then be Z or an offset.
  if (fraction == Fraction::milliseconds) {
    if (!expect(text, pos, '.')) return std::nullopt;
    const std::size_t start = pos;
    long long scale = 100'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Each digit is weighted by a scale starting at 100000 µs: ".5" gives 500000 µs and ".123"
      // gives 123000; from the seventh digit on, the scale is 0.
      fractionPart += microseconds{(text[pos] - '0') * scale};
      scale /= 10;  // digits past the microsecond add nothing
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }

  minutes offset{0};
  if (expect(text, pos, 'Z')) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos] == '-';
    ++pos;
    int offsetHours = 0, offsetMinutes = 0;
    if (!digits(text, pos, 2, offsetHours) || !expect(text, pos, ':') || !digits(text, pos, 2, offsetMinutes) ||
        offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offset = hours{offsetHours} + minutes{offsetMinutes};
    // The offset is subtracted below: +02:00 means local time is two hours ahead, so 12:00+02:00
    // becomes 10:00 UTC.
    if (negative) offset = -offset;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const sys_days calendarDay{ymd};
  const auto local = calendarDay + hours{hour} + minutes{minute} + seconds{second};
  const Date date{duration_cast<microseconds>(local.time_since_epoch() - offset) + fractionPart};
  // An offset can push the instant out of years 0000-9999, which could not be written back in
  // this form; such a text is refused rather than written in a form no reader accepts.
  const auto utcYear = static_cast<int>(year_month_day{floor<days>(date)}.year());
  if (utcYear < 0 || utcYear > 9999) return std::nullopt;
  return date;
}

std::size_t format(Date date, Fraction fraction, char* out) {
  // Flooring truncates toward the past, so instants before 1970 still give a non-negative time of
  // day; the seconds form simply drops the milliseconds.
  const auto millisecondsTotal = floor<milliseconds>(date);
  const auto day = floor<days>(millisecondsTotal);
  const year_month_day ymd{day};
  const hh_mm_ss time{millisecondsTotal - day};
  // Written by hand rather than with snprintf: the event log formats thousands of dates.
  const std::string_view pattern =
      fraction == Fraction::milliseconds ? "0000-00-00T00:00:00.000Z" : "0000-00-00T00:00:00Z";
  std::copy(pattern.begin(), pattern.end(), out);
  // Writes a field's digits from right to left; the year's four places hold exactly the 0000 to
  // 9999 range that parse admits.
  const auto put = [out](std::size_t position, std::size_t width, long long value) {
    for (std::size_t i = 0; i < width; ++i) {
      out[position + width - 1 - i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(0, 4, static_cast<int>(ymd.year()));
  put(5, 2, static_cast<unsigned>(ymd.month()));
  put(8, 2, static_cast<unsigned>(ymd.day()));
  put(11, 2, time.hours().count());
  put(14, 2, time.minutes().count());
  put(17, 2, time.seconds().count());
  if (fraction == Fraction::milliseconds) put(20, 3, time.subseconds().count());
  // The length excludes any terminator, and none is written.
  return pattern.size();
}

std::string format(Date date, Fraction fraction) {
  char text[kMaximumLength];
  // The length returned by the buffer form bounds the string, so the unterminated buffer is copied
  // correctly.
  return std::string(text, format(date, fraction, text));
}

}  // namespace iridane::Iso8601
