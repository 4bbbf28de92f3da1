/*
 * Checks what ParseStandard refuses and traces Schedule::Next by hand through the either-day rule,
 * stepped day lists, the five-year limit, summer-time gaps and repeats, and the local-zone
 * fallback. Each expectation is an offset in seconds from a fixed instant.
 */
#include "cron/schedule.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace cron {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::HasSubstr;
using ::testing::Optional;

// Offsets below count from this midnight, so k2026 + 86400 is midnight UTC on Friday 2 January.
constexpr tzdb::Seconds k2026 = 1767225600;  // 2026-01-01T00:00:00Z, a Thursday

TEST(ScheduleTest, RefusesWhatIsNotFiveFields) {
  struct Case {
    const char* spec;
    const char* message;
  };
  for (const Case& c :
       {Case{"", "empty schedule"}, Case{"@daily", "descriptors such as @daily"},
        Case{"0 0 0 * * *", "expected exactly 5 fields, found 6"},
        Case{"TZ=UTC", "expected exactly 5 fields, found 0"},
        Case{"CRON_TZ=Mars/Olympus 0 0 * * *", "bad time zone \"Mars/Olympus\""}, Case{"0 0 ? * ?", ""},
        Case{"? 0 * * *", "minute value \"?\""}, Case{"0 0 1-2-3 * *", "too many hyphens"},
        Case{"0 0 */2/2 * *", "too many slashes"}, Case{"0 0 * * 1/x", "not a positive number"},
        Case{"0 0 * foo *", "not a number or name"}}) {
    auto schedule = ParseStandard(c.spec);
    // An empty message marks a spec that must parse, such as both day fields given as "?".
    if (*c.message == '\0') {
      EXPECT_OK(schedule) << c.spec;
    } else {
      EXPECT_THAT(schedule, IsErrorWith(HasSubstr(c.message))) << c.spec;
    }
  }
}

TEST(ScheduleTest, DayOfMonthAndDayOfWeek) {
  // Both restricted: either fires. One of them "*" or "?": the other decides.
  auto either = ParseStandard("TZ=UTC 0 0 13 * 5");
  ASSERT_OK(either);
  // The 1st is a Thursday and not the 13th, so the next midnight, Friday the 2nd, fires on its
  // weekday alone.
  EXPECT_THAT(either->Next(k2026), Optional(k2026 + 86400));  // Friday 2 January
  auto friday_only = ParseStandard("TZ=UTC 0 0 ? * fri");
  ASSERT_OK(friday_only);
  EXPECT_THAT(friday_only->Next(k2026), Optional(k2026 + 86400));
  // A stepped "*" restricts its field.
  auto odd_days_or_sunday = ParseStandard("TZ=UTC 0 0 */2 * 0");
  ASSERT_OK(odd_days_or_sunday);
  // Counting from the 2nd, the 3rd is odd and fires a day before Sunday the 4th would.
  EXPECT_THAT(odd_days_or_sunday->Next(k2026 + 86400), Optional(k2026 + 2 * 86400));  // the 3rd
}

TEST(ScheduleTest, DayListsEndingInTheThirtyFirstFireOnTheFirst) {
  auto schedule = ParseStandard("TZ=UTC 0 0 1-31/10 * *");
  ASSERT_OK(schedule);
  constexpr tzdb::Seconds kFebruary28At2359 = 1835395140;  // 2028, a leap year
  // 1-31/10 gives 1, 11, 21 and 31. 29 February matches none of them, so the next firing is
  // midnight on 1 March, one day and one minute later.
  EXPECT_THAT(schedule->Next(kFebruary28At2359), Optional(kFebruary28At2359 + 86400 + 60));  // 1 March
}

TEST(ScheduleTest, NeverFiringSchedulesEndWithinFiveYears) {
  auto schedule = ParseStandard("TZ=UTC 0 0 30 2 *");
  ASSERT_OK(schedule);
  EXPECT_EQ(schedule->Next(k2026), std::nullopt);
}

TEST(ScheduleTest, ChangesOfSummerTime) {
  // New York moves from 02:00 to 03:00 on 8 March 2026 and from 02:00 back to
  // 01:00 on 1 November 2026.
  auto skipped = ParseStandard("CRON_TZ=America/New_York 30 2 * 3 *");
  ASSERT_OK(skipped);
  constexpr tzdb::Seconds kMarch7At0730Z = 1772868600;  // 02:30 EST on the 7th
  // 02:30 on the 8th does not exist. 02:30 EDT on the 9th is 06:30Z, an hour short of two days
  // after 07:30Z on the 7th.
  EXPECT_THAT(skipped->Next(kMarch7At0730Z), Optional(kMarch7At0730Z + 2 * 86400 - 3600));  // the 9th, EDT

  auto repeated = ParseStandard("CRON_TZ=America/New_York 30 1 * 11 *");
  ASSERT_OK(repeated);
  constexpr tzdb::Seconds kNovember1At0000Z = 1793491200;
  const auto first = repeated->Next(kNovember1At0000Z);
  EXPECT_THAT(first, Optional(kNovember1At0000Z + 5 * 3600 + 1800));  // 01:30 EDT
  // Asking again from the first firing finds the repeated 01:30, now EST, at 06:30Z.
  EXPECT_THAT(repeated->Next(*first), Optional(*first + 3600));       // 01:30 EST
}

TEST(ScheduleTest, ZoneWithoutPrefixIsTheLocalOne) {
  setenv("TZ", "Asia/Kolkata", 1);
  auto schedule = ParseStandard("0 0 * * *");
  // TZ is cleared before any ASSERT can return early, so it never leaks into later tests; Next
  // still runs afterwards, so the zone must be fixed when the spec is parsed.
  unsetenv("TZ");
  ASSERT_OK(schedule);
  // Midnight on 2 January in Kolkata, 19800 s (five and a half hours) ahead of UTC, is 18:30Z on
  // the 1st.
  EXPECT_THAT(schedule->Next(k2026), Optional(k2026 + 86400 - 19800));
}

}  // namespace
}  // namespace cron
