#include "timetext/timetext.hpp"

#include <gtest/gtest.h>

namespace timetext {
namespace {

using namespace std::chrono_literals;

Time utc(int y, unsigned m, unsigned d, std::chrono::nanoseconds clock = {}) {
  return Time(std::chrono::sys_days(std::chrono::year(y) / m / d)) + clock;
}

TEST(Parse, Layouts) {
  struct Case {
    Layout layout;
    std::string_view text;
    Time want;
    std::chrono::seconds offset;
  };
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
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->time, c.want);
    EXPECT_EQ(parsed->offset, c.offset);
  }
}

TEST(Parse, RejectsWhatDoesNotFit) {
  const std::pair<Layout, std::string_view> cases[] = {
      {Layout::kDate, "2024-1-15"},
      {Layout::kDate, "2023-02-29"},
      {Layout::kDate, "2024-01-15 "},
      {Layout::kDate, "01/03/2024"},
      {Layout::kCompactDate, "20241301"},
      {Layout::kCompactDate, "20240100"},
      {Layout::kCompactDate, "120240101"},
      {Layout::kCompactDate, "00010101"},
      {Layout::kDate, "2400-01-01"},
      {Layout::kDateTime, "2024-01-01 24:00:00"},
      {Layout::kRFC3339, "2024-01-01T10:00:00"},
      {Layout::kDateTimeZoneName, "2024-01-01 10:00:00 "},
  };
  for (const auto& [layout, text] : cases) {
    EXPECT_FALSE(Parse(layout, text).has_value()) << text;
  }
  EXPECT_EQ(Parse(Layout::kDate, "x").error().message(),
            "cannot read the time \"x\" in the form \"2006-01-02\"");
}

TEST(Format, RFC3339NanoAndDate) {
  EXPECT_EQ(FormatRFC3339Nano({utc(2024, 3, 1, 10h + 20min + 30s + 500ms), 0s}), "2024-03-01T10:20:30.5Z");
  EXPECT_EQ(FormatRFC3339Nano({utc(2024, 3, 1, 8h), 2h + 30min}), "2024-03-01T10:30:00+02:30");
  EXPECT_EQ(FormatRFC3339Nano({utc(2024, 3, 1), -1h}), "2024-02-29T23:00:00-01:00");
  EXPECT_EQ(FormatDate(utc(2024, 1, 15, 23h)), "2024-01-15");
}

}  // namespace
}  // namespace timetext
