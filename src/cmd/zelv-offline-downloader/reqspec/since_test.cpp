#include "cmd/zelv-offline-downloader/reqspec/since.hpp"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "core/text.hpp"

namespace reqspec {
namespace {

using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::Eq;
using namespace std::chrono_literals;

timetext::Time utcMidnight(std::chrono::year_month_day day) {
  return timetext::Time(std::chrono::sys_days(day));
}

TEST(ParseSince, ReadsACalendarDateAsMidnightUTC) {
  EXPECT_THAT(ParseSince("2024-02-29"), IsOkAndHolds(utcMidnight(2024y / 2 / 29)));
  EXPECT_THAT(ParseSince("1999-12-31"), IsOkAndHolds(utcMidnight(1999y / 12 / 31)));
}

TEST(ParseSince, RefusesAnythingButYearMonthDay) {
  for (const std::string_view value :
       {"2024-1-01", "2024-01-1", "24-01-01", "2023-02-30", "2024-13-01", "6m", "1y", "20240101",
        "2024-01-01T00:00:00Z", "2024-01-01 10:00", " 2024-01-01", "2024-01-01 ", "2024/01/01", ""}) {
    EXPECT_THAT(ParseSince(value),
                IsErrorWith(Eq(fmt::format(
                    "invalid --since value {}: expected a date (YYYY-MM-DD). Durations such as 1y or 6m are "
                    "no longer accepted, because a rolling window changes which versions the mirror keeps on "
                    "every run; give the date the retention window should start from",
                    core::quote(value)))))
        << value;
  }
}

TEST(ResolveSince, TheFlagWinsOverTheDirective) {
  const timetext::Time flag = utcMidnight(2024y / 3 / 1);
  const timetext::Time directive = utcMidnight(2023y / 1 / 1);
  EXPECT_EQ(ResolveSince(flag, directive), flag);
  EXPECT_EQ(ResolveSince(std::nullopt, directive), directive);
  EXPECT_EQ(ResolveSince(flag, std::nullopt), flag);
  EXPECT_EQ(ResolveSince(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace reqspec
