#include "Platform/Iso8601.hpp"

#include <gtest/gtest.h>

namespace iridane {
namespace {

using namespace std::chrono;
using Iso8601::Fraction;

Date utc(int y, unsigned m, unsigned d, int hh, int mm, int ss, milliseconds ms = milliseconds{0}) {
  return Date{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} + ms};
}

struct ParseCase {
  const char* text;
  Fraction fraction;
  std::optional<Date> expected;
};

class Iso8601ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Iso8601ParseTest, Reads) {
  const auto& c = GetParam();
  EXPECT_EQ(Iso8601::parse(c.text, c.fraction), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Iso8601ParseTest,
    ::testing::Values(ParseCase{"2024-05-01T12:34:56Z", Fraction::none, utc(2024, 5, 1, 12, 34, 56)},
                      ParseCase{"2024-05-01T12:34:56.789Z", Fraction::milliseconds, utc(2024, 5, 1, 12, 34, 56, 789ms)},
                      ParseCase{"2024-05-01T12:34:56.5Z", Fraction::milliseconds, utc(2024, 5, 1, 12, 34, 56, 500ms)},
                      ParseCase{"2024-05-01T14:34:56+02:00", Fraction::none, utc(2024, 5, 1, 12, 34, 56)},
                      ParseCase{"2024-05-01T10:04:56-02:30", Fraction::none, utc(2024, 5, 1, 12, 34, 56)},
                      ParseCase{"2024-05-01T00:30:00+01:00", Fraction::none, utc(2024, 4, 30, 23, 30, 0)},
                      // Each form refuses the other.
                      ParseCase{"1012-05-01T12:34:56.789Z", Fraction::milliseconds, utc(1012, 5, 1, 12, 34, 56, 789ms)},
        ParseCase{"0000-01-01T01:00:00+01:00", Fraction::none, utc(0, 1, 1, 0, 0, 0)},
        // Instants outside years 0000-9999 could not be written back.
        ParseCase{"0000-01-01T00:00:00+01:00", Fraction::none, std::nullopt},
        ParseCase{"9999-12-31T23:00:00-01:00", Fraction::none, std::nullopt},
        ParseCase{"9999-12-31T23:59:59.999999999Z", Fraction::milliseconds,
                  utc(9999, 12, 31, 23, 59, 59, 999ms) + 999us},
        ParseCase{"2024-05-01T12:34:56.789Z", Fraction::none, std::nullopt},
                      ParseCase{"2024-05-01T12:34:56Z", Fraction::milliseconds, std::nullopt},
                      ParseCase{"2024-05-01", Fraction::none, std::nullopt},
                      ParseCase{"2024-05-01T12:34:56", Fraction::none, std::nullopt},
                      ParseCase{"2024-05-01T12:34:56+0200", Fraction::none, std::nullopt},
                      ParseCase{"2024-05-01 12:34:56Z", Fraction::none, std::nullopt},
                      ParseCase{"2024-02-30T12:00:00Z", Fraction::none, std::nullopt},
                      ParseCase{"2024-05-01T24:00:00Z", Fraction::none, std::nullopt},
                      ParseCase{"2024-05-01T12:34:56.Z", Fraction::milliseconds, std::nullopt},
                      ParseCase{"2024-05-01T12:34:56Zjunk", Fraction::none, std::nullopt},
                      ParseCase{"", Fraction::none, std::nullopt}));

TEST(Iso8601Test, WritesWholeSecondsOrMillisecondsInUtc) {
  const Date date = utc(2024, 5, 1, 12, 34, 56, 789ms);
  EXPECT_EQ(Iso8601::format(date, Fraction::none), "2024-05-01T12:34:56Z");
  EXPECT_EQ(Iso8601::format(date, Fraction::milliseconds), "2024-05-01T12:34:56.789Z");
  EXPECT_EQ(Iso8601::format(utc(1969, 12, 31, 23, 59, 59, 999ms), Fraction::milliseconds), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace iridane
