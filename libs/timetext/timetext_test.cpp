/*
 * Tests the timetext parser and formatters. Each layout's text must parse to a Time plus the UTC
 * offset it named, and malformed or impossible inputs must fail with an error. RFC 3339 text must
 * print back unchanged through FormatRFC3339Nano, and Time arithmetic must carry across second and
 * day boundaries. The helper utc builds every expected value as a UTC instant from a civil date
 * and a time-of-day duration.
 */
#include "timetext/timetext.hpp"

#include <gtest/gtest.h>

namespace timetext {
namespace {

using namespace std::chrono_literals;

// Midnight UTC of the proleptic Gregorian date, plus clock; clock may be negative or longer than a
// day, so utc(1, 1, 1, -1ns) is one nanosecond before Time().
Time utc(int y, unsigned m, unsigned d, std::chrono::nanoseconds clock = {}) {
  return Time(std::chrono::sys_days(std::chrono::year(y) / m / d), clock);
}

TEST(Parse, Layouts) {
  struct Case {
    Layout layout;
    std::string_view text;
    Time want;
    std::chrono::seconds offset;
  };
  // Each want is in UTC, so an offset in the text is taken back out: 10:20:30.5 at -01:30 becomes
  // 11:50:30.5, and 10:20:30.123+02:00 becomes 08:20:30.123.
  const Case cases[] = {
      {Layout::kRFC3339, "2024-03-01T10:20:30Z", utc(2024, 3, 1, 10h + 20min + 30s), 0s},
      {Layout::kRFC3339, "2024-03-01T10:20:30.123+02:00", utc(2024, 3, 1, 8h + 20min + 30s + 123ms), 2h},
      {Layout::kDate, "2024-02-29", utc(2024, 2, 29), 0s},
      {Layout::kCompactDate, "20240115", utc(2024, 1, 15), 0s},
      {Layout::kDateTime, "2023-01-23 11:20:02", utc(2023, 1, 23, 11h + 20min + 2s), 0s},
      {Layout::kDateTimeZoneName, "2023-01-23 11:20:02 UTC", utc(2023, 1, 23, 11h + 20min + 2s), 0s},
      {Layout::kDateTimeOffsetName, "2024-03-01 10:20:30.5 -0130 XYZ",
       utc(2024, 3, 1, 11h + 50min + 30s + 500ms), -(1h + 30min)},
      {Layout::kDateTimeOffset, "2024-03-01 10:20:30+01:00", utc(2024, 3, 1, 9h + 20min + 30s), 1h},
      {Layout::kDateTimeUTC, "2024-03-01T10:20:30.0000000019Z", utc(2024, 3, 1, 10h + 20min + 30s + 1ns), 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = Parse(c.layout, c.text);
    // ASSERT leaves the whole test, so one case that fails to parse skips the rest; the streamed
    // message says why it failed.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    // The ten-digit fraction .0000000019 is expected to give exactly 1 ns, so digits past the
    // ninth are dropped rather than rounded.
    EXPECT_EQ(parsed->time, c.want);
    EXPECT_EQ(parsed->offset, c.offset);
  }
}

TEST(Parse, RejectsWhatDoesNotFit) {
  // Unpadded fields, a 29 February in a non-leap year, trailing spaces, wrong separators, month
  // 13, day 0, an extra leading digit, hour 24, a missing zone designator and an empty zone name
  // must all fail.
  const std::pair<Layout, std::string_view> cases[] = {
      {Layout::kDate, "2024-1-15"},
      {Layout::kDate, "2023-02-29"},
      {Layout::kDate, "2024-01-15 "},
      {Layout::kDate, "01/03/2024"},
      {Layout::kCompactDate, "20241301"},
      {Layout::kCompactDate, "20240100"},
      {Layout::kCompactDate, "120240101"},
      {Layout::kDateTime, "2024-01-01 24:00:00"},
      {Layout::kRFC3339, "2024-01-01T10:00:00"},
      {Layout::kDateTimeZoneName, "2024-01-01 10:00:00 "},
  };
  for (const auto& [layout, text] : cases) {
    EXPECT_FALSE(Parse(layout, text).has_value()) << text;
  }
  // The message quotes both the input and the layout's reference text.
  EXPECT_EQ(Parse(Layout::kDate, "x").error().message(),
            "cannot read the time \"x\" in the form \"2006-01-02\"");
}

// Years far outside 1678-2261 read, compare and print like any other.
TEST(Parse, EveryFourDigitYear) {
  // Time() is 0001-01-01T00:00:00Z, and year 0 parses too. Each text must print back unchanged, so
  // whole seconds print with no fraction and fractions lose their trailing zeros (.5, not
  // .500000000).
  const std::pair<std::string_view, Time> cases[] = {
      {"0001-01-01T00:00:00Z", Time()},
      {"0000-03-01T12:00:00.000000001Z", utc(0, 3, 1, 12h + 1ns)},
      {"1600-02-29T23:59:59.999999999Z", utc(1600, 2, 29, 23h + 59min + 59s + 999999999ns)},
      {"2400-01-01T00:00:00Z", utc(2400, 1, 1)},
      {"9999-12-31T23:59:59.5Z", utc(9999, 12, 31, 23h + 59min + 59s + 500ms)},
  };
  for (const auto& [text, want] : cases) {
    auto parsed = Parse(Layout::kRFC3339, text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->time, want) << text;
    EXPECT_EQ(FormatRFC3339Nano(*parsed), text);
  }
  EXPECT_LT(utc(1600, 1, 1, 999ms), utc(1600, 1, 1, 1s)) << "a later second outweighs any fraction";
  // Time() is not a lower bound: earlier instants exist and compare as less.
  EXPECT_LT(utc(1, 1, 1, -1ns), Time());
  // IsZero holds at exactly Time(); one day later it no longer does.
  EXPECT_TRUE(Parse(Layout::kCompactDate, "00010101")->time.IsZero());
  EXPECT_FALSE(Parse(Layout::kCompactDate, "00010102")->time.IsZero());
  // A negative offset can move year 0 into the year before it, and back when printed.
  auto early = Parse(Layout::kRFC3339, "0000-01-01T00:30:00+01:00");
  ASSERT_TRUE(early.has_value());
  // In UTC this instant is 23:30 on the last day of the year before year 0; printing adds the
  // stored +01:00 back, so the text returns unchanged.
  EXPECT_EQ(FormatRFC3339Nano(*early), "0000-01-01T00:30:00+01:00");
}

TEST(Time, AddsDurationsAcrossSeconds) {
  EXPECT_EQ(utc(2024, 2, 28, 23h) + 2h, utc(2024, 2, 29, 1h));
  EXPECT_EQ(utc(2024, 1, 1, 999'999'999ns) + 1ns, utc(2024, 1, 1, 1s));
  // A negative sum borrows from the day: 00:00:00.5 minus 0.7 s is 23:59:59.8 on the previous day.
  EXPECT_EQ(utc(2024, 1, 1, 500ms) + -700ms, utc(2023, 12, 31, 24h - 200ms));
  // One nanosecond before Time() falls on 31 December of year 0.
  EXPECT_EQ(Time() + -1ns, utc(0, 12, 31, 24h - 1ns));
}

TEST(Format, RFC3339NanoAndDate) {
  EXPECT_EQ(FormatRFC3339Nano({utc(2024, 3, 1, 10h + 20min + 30s + 500ms), 0s}), "2024-03-01T10:20:30.5Z");
  // The printed reading is shifted by the offset: 08:00 UTC at +02:30 prints as 10:30; a zero
  // offset prints as Z.
  EXPECT_EQ(FormatRFC3339Nano({utc(2024, 3, 1, 8h), 2h + 30min}), "2024-03-01T10:30:00+02:30");
  // The shift can cross a date: midnight on 1 March 2024 at -01:00 prints as 29 February.
  EXPECT_EQ(FormatRFC3339Nano({utc(2024, 3, 1), -1h}), "2024-02-29T23:00:00-01:00");
  // FormatDate prints the UTC calendar date and drops the time of day.
  EXPECT_EQ(FormatDate(utc(2024, 1, 15, 23h)), "2024-01-15");
  EXPECT_EQ(FormatDate(utc(1492, 10, 12, 23h)), "1492-10-12");
  EXPECT_EQ(FormatDate(Time()), "0001-01-01");
}

}  // namespace
}  // namespace timetext
