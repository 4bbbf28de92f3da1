/*
 * Fixes the text behaviour of configuration value types: durations, byte sizes, the memory cache
 * size, date strings, case-insensitive enumerations, feature flags, mail settings and server
 * paths. Each test pins the accepted spellings, the written form and exact error messages. Several
 * tests also check what a value holds after a failed parse.
 */
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/date_string.hpp"
#include "config/duration.hpp"
#include "config/enumeration.hpp"
#include "config/mail_types.hpp"
#include "config/server_config.hpp"
#include "config/setting_types.hpp"
#include "config/size.hpp"
#include "core/testing/matchers.hpp"

namespace config {
namespace {

using namespace std::chrono_literals;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Days take only whole counts, and 106751d is the largest: 106751 × 86400 s is 9223286400 s, which
// still fits in signed 64-bit nanoseconds. Other forms follow the unit notation with signs and
// fractions. A bare "0" needs no unit.
TEST(DurationTest, ReadsWholeDaysOrTheDurationNotation) {
  const struct {
    std::string_view text;
    std::chrono::nanoseconds want;
  } cases[] = {
      {"106751d", std::chrono::hours(24 * 106751)},
      {"-2d", -48h},
      {"+2d", 48h},
      {"0", 0ns},
      {"0d", 0ns},
      {"1h30m", 90min},
      {"300ms", 300ms},
      {"-2.5h", -150min},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(ParseDuration(c.text), IsOkAndHolds(c.want)) << c.text;
  }
}

// Each case starts at one hour and must end at zero, so any failed parse clears the value. Days
// cannot be combined with other units or carry a fraction, and "D" is not a unit.
TEST(DurationTest, RefusesOtherDayFormsAndKeepsZero) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"106752d", R"(invalid duration "106752d": the maximum is 106751d)"},
      {"99999999999999999999d", "value out of range"},
      {"2D", R"(unknown unit "D" in duration "2D")"},
      {"1d12h", R"(unknown unit "d" in duration "1d12h")"},
      {"1.5d", R"(unknown unit "d" in duration "1.5d")"},
      {"5", R"(missing unit in duration "5")"},
  };
  for (const auto& c : cases) {
    Duration value = Hours(1);
    EXPECT_THAT(value.UnmarshalText(c.text), IsErrorWith(HasSubstr(c.want))) << c.text;
    EXPECT_EQ(value, Duration()) << c.text;
  }
}

// Hours are the largest written unit, so 30d writes as 720h0m0s. Values under a second keep their
// own unit.
TEST(DurationTest, WritesHoursMinutesSeconds) {
  Duration value;
  ASSERT_OK(value.UnmarshalText("30d"));
  EXPECT_EQ(value.String(), "720h0m0s");
  ASSERT_OK(value.Set("90s"));
  EXPECT_EQ(value.String(), "1m30s");
  EXPECT_EQ(Duration().String(), "0s");
  EXPECT_EQ(Duration(100ms).String(), "100ms");
}

// Units ignore case, may follow a space and are binary multiples: 20 × 1048576 = 20971520. Writing
// picks the largest unit that divides exactly: 671088640 is 640 × 1048576, but 1536 KB is 1.5 MB
// and stays in KB.
TEST(ByteSizeTest, ReadsUnitsAndWritesTheLargestExactOne) {
  for (const std::string_view text : {"20MB", "20mb", "20 MB", "20m", "20megabytes"}) {
    ByteSize size;
    ASSERT_OK(size.UnmarshalText(text));
    EXPECT_EQ(size.Bytes(), 20971520u) << text;
  }
  EXPECT_EQ(ByteSize(671088640).MarshalText(), "640MB");
  EXPECT_EQ(ByteSize(1536 * KB).MarshalText(), "1536KB");
  EXPECT_EQ(ByteSize(0).String(), "0B");
}

// The starting 5 never survives. Syntax errors leave 0, while overflow leaves the largest count:
// 16EB is 16 × 2^60 = 2^64, one past the maximum.
TEST(ByteSizeTest, FailuresNameTheTextAndLeaveZeroOrTheLargestCount) {
  const struct {
    std::string_view text;
    std::string_view want;
    std::uint64_t stored;
  } cases[] = {
      {"20Mb", "UnmarshalText: parsing \"20Mb\": unit with capital unit prefix and lower case unit (b) - bits, "
               "not bytes ",
       0},
      {"1.5GB", "UnmarshalText: parsing \"1.5GB\": invalid syntax", 0},
      {" 20MB", "UnmarshalText: parsing \" 20MB\": invalid syntax", 0},
      {"16EB", "UnmarshalText: parsing \"16EB\": value out of range", ~0ULL},
  };
  for (const auto& c : cases) {
    ByteSize size(5);
    EXPECT_THAT(size.UnmarshalText(c.text), IsErrorWith(Eq(c.want))) << c.text;
    EXPECT_EQ(size.Bytes(), c.stored) << c.text;
  }
}

// For 640MB the largest file is 67108864 bytes, a tenth of 671088640.
TEST(MemoryCacheSizeSettingTest, DerivesCountersAndLargestFile) {
  MemoryCacheSizeSetting setting;
  ASSERT_OK(setting.UnmarshalText("640MB"));
  EXPECT_EQ(setting.Bytes(), 671088640);
  EXPECT_EQ(setting.Counters(), 4130);
  EXPECT_EQ(setting.MaxFileSize(), 67108864);
  EXPECT_EQ(setting.MarshalText(), "640MB");
}

// CRAN and Bioconductor snapshots drop the dashes, and CRAN_Files has none. A loosely written date
// is accepted when set, but yields no snapshot and fails ToDate. The empty date converts to the
// zero time without error.
TEST(DateStringTest, SnapshotNamesByKind) {
  const DateString date{"2024-03-05"};
  EXPECT_EQ(date.Snapshot(rsftypes::ReaderType::CRAN), "20240305");
  EXPECT_EQ(date.Snapshot(rsftypes::ReaderType::Bioconductor), "20240305");
  EXPECT_EQ(date.Snapshot(rsftypes::ReaderType::PyPI), "1709683199");  // 2024-03-05 23:59:59 UTC
  EXPECT_EQ(date.Snapshot(rsftypes::ReaderType::CRAN_Files), "");
  EXPECT_THAT(date.ToDate(), IsOkAndHolds(timetext::Time(std::chrono::sys_days(2024y / 3 / 5))));

  DateString loose;
  ASSERT_OK(loose.UnmarshalText("2024-3-5"));  // kept as written, checked on use
  for (const auto kind : {rsftypes::ReaderType::PyPI, rsftypes::ReaderType::CRAN, rsftypes::ReaderType::Bioconductor}) {
    EXPECT_EQ(loose.Snapshot(kind), "");
  }
  EXPECT_THAT(loose.ToDate(), IsErrorWith(StartsWith("failed to parse date string: ")));
  EXPECT_THAT(DateString{}.ToDate(), IsOkAndHolds(timetext::Time{}));
  EXPECT_EQ(DateString{}.Snapshot(rsftypes::ReaderType::CRAN), "");
}

// A failed parse leaves the value empty. Versions map to the TLS protocol numbers 0x0301 to
// 0x0304, and the empty value maps to 0.
TEST(EnumerationTest, TLSVersionsMatchIgnoringCase) {
  TLSVersion version;
  EXPECT_THAT(version.UnmarshalText("tls1.2"),
              IsErrorWith(Eq("invalid TLSVersion value 'tls1.2'. Allowed values are [1.0 1.1 1.2 1.3]")));
  EXPECT_EQ(version.value, "");
  ASSERT_OK(version.UnmarshalText("1.2"));
  EXPECT_EQ(version.Version(), 0x0303);
  EXPECT_EQ(TLSVersion{"1.0"}.Version(), 0x0301);
  EXPECT_EQ(TLSVersion{"1.3"}.Version(), 0x0304);
  EXPECT_EQ(TLSVersion{""}.Version(), 0);
}

// Input matches ignoring case and is stored in its canonical spelling; empty maps to kDefault.
// Strict is accepted although the error lists only None and Lax. CookieValue on an unlisted value
// aborts the process.
TEST(EnumerationTest, SameSiteStoresItsOwnSpellingAndHidesInternalValues) {
  const struct {
    std::string_view text;
    std::string_view stored;
    CookieSameSite cookie;
  } cases[] = {
      {"lax", "Lax", CookieSameSite::kLax},
      {"NONE", "None", CookieSameSite::kNone},
      {"STRICT", "Strict", CookieSameSite::kStrict},
      {"", "", CookieSameSite::kDefault},
  };
  for (const auto& c : cases) {
    SameSiteOptions option;
    ASSERT_OK(option.UnmarshalText(c.text));
    EXPECT_EQ(option.Value(), c.stored);
    EXPECT_EQ(option.CookieValue(), c.cookie);
  }
  SameSiteOptions option;
  EXPECT_THAT(option.UnmarshalText("sometimes"),
              IsErrorWith(Eq("invalid SameSiteOptions value 'sometimes'. Allowed values are [None Lax]")));
  EXPECT_DEATH(static_cast<void>(SameSiteOptions{"Weird"}.CookieValue()), "invalid SameSite value Weird");
}

// An enumeration with undocumented values only, whose name holds "Type".
struct ColorType {
  // The error message names the type without its "Type" suffix, as "invalid Color value".
  static constexpr std::string_view kTypeName = "ColorType";
  std::string value;
  // With only internal values, errors say "Allowed internal values".
  static std::vector<ColorType> EnumerateInternal() { return {{"Kelvin"}, {"Straße"}}; }
  const std::string& String() const { return value; }
};

// Matching uses simple folding. The Kelvin sign folds to K, so it matches "Kelvin", but "STRASSE"
// does not match "Straße" because ß to ss is a full folding. Invalid bytes and differing lengths
// compare unequal.
TEST(EnumerationTest, MatchesByUnicodeSimpleFolding) {
  EXPECT_THAT(CaseInsensitiveValueInEnum<ColorType>("\u212Aelvin"), IsOkAndHolds(::testing::Field(&ColorType::value, "Kelvin")));
  EXPECT_THAT(CaseInsensitiveValueInEnum<ColorType>("STRASSE"),
              IsErrorWith(Eq("invalid Color value 'STRASSE'. Allowed internal values are [Kelvin Straße]")));
  EXPECT_TRUE(EqualFold("Straße", "STRAßE"));
  EXPECT_FALSE(EqualFold("a\xff", "A\xfe"));
  EXPECT_FALSE(EqualFold("ab", "a"));
}

// Each UnmarshalText appends one flag exactly as written. Nothing is split at commas, trimmed or
// de-duplicated, and HasEnabled compares with case. Storage access accepts only the lower-case
// spellings.
TEST(SettingTypesTest, FeatureFlagsAndStorageAccess) {
  FeatureFlags flags;
  ASSERT_OK(flags.UnmarshalText("new-ui"));
  ASSERT_OK(flags.UnmarshalText("new-ui"));
  ASSERT_OK(flags.UnmarshalText(" spaced, and comma "));
  EXPECT_THAT(flags, ElementsAre("new-ui", "new-ui", " spaced, and comma "));
  EXPECT_TRUE(flags.HasEnabled("new-ui"));
  EXPECT_FALSE(flags.HasEnabled("NEW-UI"));

  for (const std::string_view valid : {"all", "group", "owner"}) {
    EXPECT_TRUE(LedgraveStorageAccess{std::string(valid)}.IsValid());
  }
  EXPECT_FALSE(LedgraveStorageAccess{"Group"}.IsValid());
}

// The mail enumerations lower-case whatever they are given and reject nothing when set; IsValid is
// the check. "Always" is stored as "required".
TEST(SettingTypesTest, MailEnumerationsStoreLowerCase) {
  MailProvider provider;
  ASSERT_OK(provider.UnmarshalText("SMTP"));
  EXPECT_EQ(provider.value, "smtp");
  EXPECT_TRUE(provider.IsValid());
  ASSERT_OK(provider.UnmarshalText("Pigeon"));
  EXPECT_EQ(provider.value, "pigeon");
  EXPECT_FALSE(provider.IsValid());

  StartTLSPolicy policy;
  ASSERT_OK(policy.UnmarshalText("Always"));
  EXPECT_EQ(policy.value, "required");
  EXPECT_TRUE(policy.IsValid());

  EmailDetailLevel level;
  ASSERT_OK(level.UnmarshalText("VERBOSE"));
  EXPECT_TRUE(level.IsValid());
}

// Directories are cleaned before the file name is joined: "/var/run//wy/./" becomes "/var/run/wy",
// and "run/../pids" becomes "pids", which stays relative. The server address gains a trailing
// slash. The staging directory defaults to empty and the sweep interval to 30 s.
TEST(ServerConfigTest, PathOperations) {
  ServerConfig server;
  server.DataDir = "/data";
  server.SockFileDir = "/var/run//wy/./";
  server.PIDFileDir = "run/../pids";
  EXPECT_EQ(server.ServiceModePath(), "/data/halvern-wy-mode");
  EXPECT_EQ(server.GetSockFilePath(), "/var/run/wy/halvern-wy.sock");
  EXPECT_EQ(server.GetPIDFilePath(), "pids/halvern-wy.pid");
  EXPECT_EQ(server.MacroSweepInterval(), Seconds(30));
  EXPECT_EQ(server.StagingDir(), "");

  auto address = locations::NewServerAddress("https://repo.example.com/r");
  ASSERT_OK(address);
  server.SetServerAddress(*address);
  EXPECT_EQ(server.ServerAddress().String(), "https://repo.example.com/r/");
}

}  // namespace
}  // namespace config
