/*
 * Tests the --since resolution, how each selection key is built from its parts, the expanded side
 * file, and the inclusive date bounds. Files are written to a temporary directory so hashes come
 * from real reads. Keys are matched by pattern because the SHA-256 values depend on the file
 * bytes.
 */
#include "cmd/zelv-offline-downloader/rmirror/selection_keys.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

#include "cmd/zelv-offline-downloader/reqspec/since.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;

using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::MatchesRegex;

timetext::Time date(std::string_view text) {
  // Expects well-formed text. It is used only on literal dates.
  return reqspec::ParseSince(text).value();
}

std::int64_t unixSeconds(std::string_view text) {
  // This is the same seconds measure outsideSnapshotDates computes, so bounds built here compare
  // directly with its dates.
  return date(text).Seconds().time_since_epoch().count();
}

TEST(EffectiveSinceWindow, FlagWinsOverDirective) {
  reqspec::ParsedRequirements parsed;
  // An empty flag and no directive give no window.
  EXPECT_THAT(effectiveSinceWindow("", parsed), IsOkAndHolds(std::nullopt));
  parsed.Since = date("2023-05-01");
  EXPECT_THAT(effectiveSinceWindow("", parsed), IsOkAndHolds(date("2023-05-01")));
  // A given flag replaces the file's directive.
  EXPECT_THAT(effectiveSinceWindow("2024-01-01", parsed), IsOkAndHolds(date("2024-01-01")));
  // A flag ParseSince rejects fails the call instead of falling back to the directive.
  EXPECT_FALSE(effectiveSinceWindow("6m", parsed).has_value());
}

TEST(SelectionKeys, SnapshotFileKeys) {
  TempDir dir;
  const std::string plain = (dir.path() / "plain.txt").string();
  WriteFile(plain, "dplyr\n");
  // No file and no flag give the empty key.
  EXPECT_THAT(rsfSelectionKeyCRAN("", "", ""), IsOkAndHolds(""));
  EXPECT_THAT(rsfSelectionKeyCRAN("", "2024-01-01", ""), IsOkAndHolds("since=2024-01-01"));
  auto key = rsfSelectionKeyCRAN(plain, "", "");
  ASSERT_OK(key);
  // The empty flag leaves "since=" with nothing after it, then the 64-hex-digit hash of "dplyr\n".
  EXPECT_THAT(*key, MatchesRegex("since=\\|filein=[0-9a-f]{64}"));
  // Without pins or a directive, the CRAN key is exactly the shared key.
  EXPECT_THAT(rsfSelectionKey(plain, ""), IsOkAndHolds(*key));
  // The pin comments are appended verbatim, trailing newline included.
  EXPECT_THAT(rsfSelectionKeyCRAN(plain, "", "# --bioc-snapshot 3.20=2024-06-01\n"),
              IsOkAndHolds(*key + "|bioc-snapshot=# --bioc-snapshot 3.20=2024-06-01\n"));
  // A missing file fails the key rather than yielding a key without filein.
  EXPECT_FALSE(rsfSelectionKeyCRAN((dir.path() / "missing.txt").string(), "", "").has_value());
}

TEST(SelectionKeys, ForBioconductorLineOfTheFileItselfAddsTheCombinedHash) {
  TempDir dir;
  WriteFile(dir.path() / "bioc.txt", "limma\n");
  const std::string direct = (dir.path() / "direct.txt").string();
  // The directive is indented to show that leading whitespace is trimmed before matching.
  WriteFile(direct, "dplyr\n   --for-bioconductor 3.20 bioc.txt\n");
  const std::string included = (dir.path() / "included.txt").string();
  WriteFile(included, "-r direct.txt\n");
  EXPECT_THAT(rsfSelectionKeyCRAN(direct, "", ""),
              IsOkAndHolds(MatchesRegex("since=\\|filein=[0-9a-f]{64}\\|bioc=[0-9a-f]{64}")));
  // The directive reaches this file only through -r, so no bioc hash is added.
  EXPECT_THAT(rsfSelectionKeyCRAN(included, "", ""),
              IsOkAndHolds(MatchesRegex("since=\\|filein=[0-9a-f]{64}")));
  // A named file that cannot be read fails the key.
  const std::string broken = (dir.path() / "broken.txt").string();
  // The file itself is readable. Only the file its directive names is missing.
  WriteFile(broken, "--for-bioconductor 3.20 nowhere.txt\n");
  EXPECT_THAT(rsfSelectionKeyCRAN(broken, "", ""),
              IsErrorWith(::testing::StartsWith("unable to read requirements file " + broken + ": ")));
}

TEST(SaveExpandedRequirements, CombinedTextThenPinComments) {
  TempDir dir;
  WriteFile(dir.path() / "bioc.txt", "limma\n");
  const std::string file = (dir.path() / "reqs.txt").string();
  // The file has no trailing newline after the directive.
  WriteFile(file, "dplyr\n--for-bioconductor 3.20 bioc.txt");
  const std::string target = (dir.path() / "x.rsf.requirements.txt").string();
  ASSERT_OK(saveExpandedRequirements(file, target, ""));
  const std::string combined = testsupport::ReadFile(target);
  EXPECT_THAT(combined, ::testing::HasSubstr("limma"));
  ASSERT_OK(saveExpandedRequirements(file, target, "# --bioc-snapshot 3.20=2024-06-01\n"));
  // Exact equality shows the combined text already ends in '\n', so no separator was inserted
  // before the pins.
  EXPECT_EQ(testsupport::ReadFile(target), combined + "# --bioc-snapshot 3.20=2024-06-01\n");
  // A missing requirements file fails before anything is written.
  EXPECT_THAT(saveExpandedRequirements((dir.path() / "none.txt").string(), target, ""),
              IsErrorWith(::testing::StartsWith("unable to read requirements file ")));
}

TEST(SelectionKeys, SnapshotDetailsKey) {
  EXPECT_EQ(snapshotJSONSelectionKey(std::nullopt), "");
  // The window comes back as its formatted date.
  EXPECT_EQ(snapshotJSONSelectionKey(date("2023-05-01")), "since=2023-05-01");
}

TEST(OutsideSnapshotDates, BoundsAreInclusive) {
  const auto start = unixSeconds("2024-01-01");
  const auto end = unixSeconds("2024-03-01");
  // Without a starting bound, even a date long before the ending bound is kept.
  EXPECT_FALSE(outsideSnapshotDates(date("2000-01-01"), std::nullopt, end));
  EXPECT_TRUE(outsideSnapshotDates(date("2023-12-31"), start, std::nullopt));
  EXPECT_FALSE(outsideSnapshotDates(date("2024-01-01"), start, std::nullopt));
  EXPECT_FALSE(outsideSnapshotDates(date("2030-01-01"), start, std::nullopt));
  // A date equal to the ending bound is still fetched.
  EXPECT_FALSE(outsideSnapshotDates(date("2024-03-01"), start, end));
  // One day past the ending bound is skipped.
  EXPECT_TRUE(outsideSnapshotDates(date("2024-03-02"), start, end));
}

}  // namespace
}  // namespace cmd
