// Usage figures, CVSS scores and the small store records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "slog/testing/capture.hpp"
#include "store/storetypes/records.hpp"
#include "store/storetypes/usage.hpp"

namespace storetypes {
namespace {

using core::testing::IsOk;
using namespace std::chrono_literals;

// 1500ms is not below a second, so it takes the h/m/s path and prints as "1.5s".
TEST(Usage, Text) {
  const Usage usage{.SizeBytes = 1ULL << 30, .FreeBytes = 1536, .UsedBytes = 1000, .CalculationTime = 1500ms};
  EXPECT_EQ(usage.String(), "Size: 1GB; Free: 1536B; Used: 1000B; Time: 1.5s");
  // 1536 bytes hold one whole 1024-byte unit; the rest is dropped.
  EXPECT_EQ(usage.ScaleFree(1024), 1u);
  EXPECT_EQ(usage.ScaleSize(1ULL << 20), 1024u);
  // A zero unit gives 0 rather than dividing.
  EXPECT_EQ(usage.ScaleUsed(0), 0u);
}

TEST(Usage, ByteSizes) {
  // 1023 has no exact binary unit, and UINT64_MAX is odd, so both stay in bytes.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0B"},         {1, "1B"},          {1023, "1023B"},         {1024, "1KB"},
      {3072, "3KB"},     {1ULL << 20, "1MB"}, {5ULL << 40, "5TB"},     {1ULL << 50, "1PB"},
      {1ULL << 60, "1EB"}, {15ULL << 60, "15EB"}, {(1ULL << 30) + 1024, "1048577KB"},
      {UINT64_MAX, "18446744073709551615B"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(ByteSizeText(bytes), want) << bytes;
}

TEST(Usage, Durations) {
  // The most negative duration has a magnitude one past the largest int64; it still prints because
  // the magnitude is computed as unsigned.
  const std::pair<std::chrono::nanoseconds, std::string_view> cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1500ns, "1.5µs"},
      {1ms, "1ms"},
      {1'234'567ns, "1.234567ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {90s, "1m30s"},
      {2min, "2m0s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3500ms, "1h2m3.5s"},
      {-1500ms, "-1.5s"},
      {100h + 1ns, "100h0m0.000000001s"},
      {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& [duration, want] : cases) EXPECT_EQ(DurationText(duration), want) << duration.count();
}

TEST(CalculatedScore, ScoresByTheVectorsVersion) {
  const slog::testing::CaptureLog log;
  const std::pair<std::string_view, double> cases[] = {
      {"CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H", 9.8},
      {"CVSS:3.0/AV:N/AC:L/PR:N/UI:N/S:C/C:H/I:N/A:N", 8.6},
      {"CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N", 9.3},
      {"AV:N/AC:L/Au:N/C:P/I:P/A:P", 7.5},  // no "CVSS:" prefix: version 2.0
  };
  for (const auto& [vector, want] : cases) {
    CalculatedScore score;
    score.Set(vector);
    ASSERT_TRUE(score.B.has_value()) << vector;
    EXPECT_DOUBLE_EQ(*score.B, want) << vector;
  }
  // Every vector here scores, so nothing is logged.
  EXPECT_TRUE(log.Lines().empty());
}

TEST(CalculatedScore, AVectorThatDoesNotParseKeepsTheScore) {
  const slog::testing::CaptureLog log;
  CalculatedScore score{.B = 5.0};
  score.Set("CVSS:3.1/AV:N/AC:L");
  // "CVSS:2.0" is not a listed prefix, so this vector goes to the version 2 scorer, which rejects
  // the prefix as an unknown metric.
  score.Set("CVSS:2.0/AV:N/AC:L/Au:N/C:P/I:P/A:P");
  score.Set("CVSS:4.0/");
  // An empty vector also goes to the version 2 scorer.
  score.Set("");
  EXPECT_EQ(score.B, 5.0);
  // The trace level appears as "DEBUG-4" in the capture, with one record per failed vector in call
  // order.
  EXPECT_THAT(log.Lines(),
              ::testing::ElementsAre(
                  "DEBUG-4 failed to parse CVSS 3.1 vuln score error=CVSS 3.1 vector: missing base metric PR",
                  ::testing::StartsWith("DEBUG-4 failed to parse CVSS vuln score error=CVSS 2.0 vector: unknown metric"),
                  "DEBUG-4 failed to parse CVSS 4.0 vuln score error=CVSS 4.0 vector: \"\" is not a metric and its value",
                  "DEBUG-4 failed to parse CVSS vuln score error=CVSS 2.0 vector: \"\" is not a metric and its value"));
}

TEST(CalculatedScore, ValueAndJSON) {
  EXPECT_EQ(CalculatedScore{}.Value(), 0.0);
  EXPECT_EQ(Value(std::nullopt), 0.0);
  EXPECT_EQ(jsonenc::encode(CalculatedScore{}.ToJSON()), "{}");
  EXPECT_EQ(jsonenc::encode(CalculatedScore{.B = 9.8}.ToJSON()), R"({"base_score":9.8})");
  CalculatedScore read;
  // The test expects the upper-case key to be found as base_score.
  ASSERT_THAT(read.UnmarshalJSON(nlohmann::json::parse(R"({"BASE_SCORE":7})")), IsOk());
  EXPECT_EQ(read.B, 7.0);
  // A string score fails rather than being converted.
  EXPECT_FALSE(read.UnmarshalJSON(nlohmann::json::parse(R"({"base_score":"7"})")).has_value());
}

TEST(PackageVuln, JSONRoundTrip) {
  const std::string json =
      R"({"id":"GHSA-x","summary":"s","aliases":["CVE-1"],"published":"2024-05-01T10:00:00.5+02:00",)"
      R"("severity":[{"type":"CVSS_V3","score":"CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H",)"
      R"("calculated_score":{"base_score":9.8}},{"type":"CVSS_V2","score":"AV:N"}]})";
  PackageVuln vuln;
  ASSERT_THAT(vuln.UnmarshalJSON(nlohmann::json::parse(json)), IsOk());
  // Re-encoding reproduces the input text exactly, including the fractional-second timestamp with
  // its offset.
  EXPECT_EQ(jsonenc::encode(vuln.ToJSON()), json);

  PackageVuln bare;
  ASSERT_THAT(bare.UnmarshalJSON(nlohmann::json::parse(R"({"id":"X","published":"0001-01-01T00:00:00Z"})")),
              IsOk());
  // The zero time reads as no Published value, yet encoding writes the same zero-time text back.
  EXPECT_FALSE(bare.Published.has_value());
  EXPECT_EQ(jsonenc::encode(bare.ToJSON()), R"({"id":"X","published":"0001-01-01T00:00:00Z"})");
  // Text that is not a time fails.
  EXPECT_FALSE(bare.UnmarshalJSON(nlohmann::json::parse(R"({"id":"X","published":"yesterday"})")).has_value());
}

TEST(ShortBlocklistRuleRecord, AccessorsAndJSON) {
  const ShortBlocklistRuleRecord rule(7, NullString{.String = "kept", .Valid = false});
  EXPECT_EQ(rule.GetId(), 7u);
  EXPECT_EQ(rule.GetDescription(), "kept");  // whatever its validity
  // An invalid NullString encodes as null even though its text is kept.
  EXPECT_EQ(jsonenc::encode(rule.ToJSON()), R"({"id":7,"description":null})");
  ShortBlocklistRuleRecord read;
  ASSERT_THAT(read.UnmarshalJSON(nlohmann::json::parse(R"({"id":3,"description":"cve"})")), IsOk());
  // A decoded string description is valid.
  EXPECT_EQ(read, ShortBlocklistRuleRecord(3, NullString{.String = "cve", .Valid = true}));
}

}  // namespace
}  // namespace storetypes
