#include "tzdb/zone.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace tzdb {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::HasSubstr;

// Offsets from Python's zoneinfo over the same files: listed transitions, the
// rule after the last one (2040 and later, both hemispheres, a half-hour
// daylight shift), a zone without daylight time and local mean time before 1883.
TEST(ZoneTest, OffsetsMatchTheTzDatabase) {
  struct Case {
    const char* zone;
    Seconds instant;
    std::int32_t offset;
  };
  for (const Case& c :
       {Case{"America/New_York", 1772953199, -18000}, Case{"America/New_York", 1772953200, -14400},
        Case{"America/New_York", 2215061999, -18000}, Case{"America/New_York", 2215062000, -14400},
        Case{"America/New_York", 2235621600, -18000}, Case{"Australia/Sydney", 2233151999, 36000},
        Case{"Australia/Sydney", 2233152000, 39600}, Case{"Australia/Sydney", 2248876800, 36000},
        Case{"Australia/Lord_Howe", 2366841600, 39600}, Case{"Asia/Kolkata", 1893456000, 19800},
        Case{"America/New_York", -3786825600, -17762}}) {
    auto zone = Load(c.zone);
    ASSERT_OK(zone);
    EXPECT_EQ(zone->Lookup(c.instant).offset, c.offset) << c.zone << " at " << c.instant;
  }
}

TEST(ZoneTest, PeriodsSpanFromChangeToChange) {
  auto zone = Load("America/New_York");
  ASSERT_OK(zone);
  const Period summer_2040 = zone->Lookup(2225000000);
  EXPECT_EQ(summer_2040.start, 2215062000);
  EXPECT_EQ(summer_2040.end, 2235621600);
}

TEST(ZoneTest, WallClockReadingsInGapsAndOverlaps) {
  auto zone = Load("America/New_York");
  ASSERT_OK(zone);
  constexpr Seconds kMarch8 = 1772928000;  // 2026-03-08T00:00 as a wall-clock count
  // 01:30 is plain winter time.
  EXPECT_EQ(zone->FromWall(kMarch8 + 5400), kMarch8 + 5400 + 18000);
  // 02:30 does not exist: read with the winter offset, it is 03:30 summer time.
  EXPECT_EQ(zone->FromWall(kMarch8 + 9000), kMarch8 + 9000 + 18000);
  EXPECT_EQ(zone->ToWall(zone->FromWall(kMarch8 + 9000)), kMarch8 + 12600);
  // 01:30 on 2026-11-01 happens twice: the first time, with the summer offset.
  constexpr Seconds kNovember1 = 1793491200;
  EXPECT_EQ(zone->FromWall(kNovember1 + 5400), kNovember1 + 5400 + 14400);
}

TEST(ZoneTest, RefusesNamesOutsideTheDatabaseAndBadData) {
  for (const char* name : {"../etc/passwd", "/etc/localtime", "Europe/../../x", "", "No/Such_Zone"}) {
    EXPECT_THAT(Load(name), IsErrorWith(HasSubstr("unknown time zone"))) << name;
  }
  EXPECT_THAT(Parse("x", "TZif2"), IsErrorWith(HasSubstr("bad time zone data")));
  EXPECT_THAT(Parse("x", std::string(60, 'a')), IsErrorWith(HasSubstr("bad time zone data")));
}

TEST(ZoneTest, UtcAndLocal) {
  EXPECT_EQ(UTC().Lookup(0).offset, 0);
  setenv("TZ", "Asia/Kolkata", 1);
  EXPECT_EQ(Local().Lookup(0).offset, 19800);
  setenv("TZ", ":UTC", 1);
  EXPECT_EQ(Local().Lookup(0).offset, 0);
  unsetenv("TZ");
}

}  // namespace
}  // namespace tzdb
