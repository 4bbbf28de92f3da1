// The subset snapshot file: the --since window rules on small histories, and
// whole files written, read back by the program's reader and checked with
// sha256sum.
#include "cmd/zelv-offline-downloader/rmirror/subset_rsf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/testing/matchers.hpp"
#include "testsupport/rfixture/rfixture.hpp"
#include "timetext/timetext.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using core::testing::IsErrorWith;
using rsfgraph::testing::At;
using rsfgraph::testing::File;
using rsfgraph::testing::Package;
using rsfgraph::testing::Removed;
using rsfgraph::testing::TempFile;
using rsftypes::FullManifestSnapshot;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::Pair;

// A day text such as "2024-01-01" as a time, used as the window start; every text passed here
// parses.
timetext::Time Date(std::string_view text) {
  return timetext::Parse(timetext::Layout::kDate, text)->time;
}

// "key:version,version|archived,archived" for each snapshot, in list order.
std::vector<std::string> Describe(const std::vector<FullManifestSnapshot>& snapshots) {
  std::vector<std::string> described;
  for (const FullManifestSnapshot& snapshot : snapshots) {
    std::string text = snapshot.Snapshot + ":";
    for (const auto& file : snapshot.Files) text += file.Version + ",";
    text += "|";
    for (const auto& archived : snapshot.Archived) text += archived.Version + ",";
    described.push_back(text);
  }
  return described;
}

TEST(ApplySinceWindow, RetentionRule) {
  struct Case {
    std::string name;
    std::vector<FullManifestSnapshot> snapshots;  // newest first, as files hold them
    std::vector<std::string> kept;
    std::optional<std::set<std::string>> retained;
  };
  // Case two: nothing is dated from 2024 on, so 20230601, the latest with files, stays, and so
  // does the deletion on 20231201 because it is later still. Case three: the archived-only
  // 20231201 counts as content, so 20230601 is not brought back, and with no file left its
  // archived 1.0 is retained.
  const std::vector<Case> cases = {
      {"a release inside drops everything before, and archived versions of other releases",
       {At("20240301", {File("2.0")}, {"1.0", "2.0"}), At("20230101", {File("1.0")})},
       {"20240301:2.0,|2.0,"},
       std::nullopt},
      {"no release inside: the latest earlier one with files, and a later deletion",
       {Removed("20231201"), At("20230601", {File("1.1")}), At("20230101", {File("1.0")})},
       {"20231201:|", "20230601:1.1,|"},
       std::nullopt},
      {"an entry with archived versions only has content",
       {At("20231201", {}, {"1.0"}), At("20230601", {File("1.0")})},
       {"20231201:|1.0,"},
       std::set<std::string>{"1.0"}},
      {"a snapshot on the start is inside",
       {At("20240101", {File("2.0")}), At("20231231", {File("1.0")})},
       {"20240101:2.0,|"},
       std::nullopt},
      {"a key that is no date is always kept",
       {At("2024XX01", {}), At("20230101", {File("1.0")}), At("20220101", {File("0.9")})},
       {"2024XX01:|", "20230101:1.0,|"},
       std::nullopt},
      {"no file anywhere: only the newest archived version stays, by version order",
       {At("20230101", {}, {"1.2", "1.10", "1.9", "1.10"})},
       {"20230101:|1.10,1.10,"},
       std::set<std::string>{"1.10"}},
      {"the earliest of equal dates stays",
       {At("20230101", {File("1.0")}), At("2023-01-01", {File("0.9")})},
       {"20230101:1.0,|"},
       std::nullopt},
      {"nothing in, nothing out", {}, {}, std::nullopt},
  };
  // In the equal-dates case both keys give the same day; only the first listed is kept because a
  // candidate is replaced only by a strictly later date.
  for (const Case& c : cases) {
    const WindowedHistory windowed = applySinceWindow(c.snapshots, Date("2024-01-01"));
    EXPECT_THAT(Describe(windowed.Snapshots), ElementsAreArray(c.kept)) << c.name;
    EXPECT_EQ(windowed.Retained, c.retained) << c.name;
  }
}

TEST(NewestArchivedVersion, DottedOrderAndUnparsableTexts) {
  auto newest = [](std::vector<std::string> versions) {
    std::vector<rsftypes::CheckpointPackageArchived> archived;
    for (std::string& version : versions) archived.push_back({std::move(version), 1, 1});
    return newestArchivedVersion(archived);
  };
  EXPECT_EQ(newest({}), std::nullopt);
  EXPECT_THAT(newest({"1.2", "1.10", "1.9"}), Optional(std::string("1.10")));
  // The empty text and the prose do not parse and order below any parsed version, so 0.1 wins.
  EXPECT_THAT(newest({"", "not a version", "0.1"}), Optional(std::string("0.1")));
  // Neither parses, so the two are equal and the first is kept.
  EXPECT_THAT(newest({"x y", "z w"}), Optional(std::string("x y")));
}

std::string ReadText(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The first field of `sha256sum <path>`.
std::string Sha256Sum(const fs::path& path) {
  // Runs the system sha256sum and keeps the first 64 characters of its output, the hex digest; an
  // empty string when the command cannot start.
  FILE* pipe = ::popen(fmt::format("sha256sum '{}'", path.string()).c_str(), "r");
  if (pipe == nullptr) return "";
  char digest[65] = {};
  const std::size_t read = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, read);
}

// What the program's reader finds in a file: "name[repo]@snapshot:versions|archived".
std::vector<std::string> ReadBack(const fs::path& path, bool with_repo) {
  // The same reader the subset writer uses, so each written file is checked by the program's own
  // parser.
  auto reader = newSubsetSourceReader(path.string(), with_repo);
  EXPECT_OK(reader);
  if (!reader) return {};
  std::vector<std::string> found;
  auto stream = (*reader)->PackagesAllSnapshotsWithArchived(0);
  while (auto at = stream.Next()) {
    // A trailing "-" after the snapshot key marks a deleted snapshot, and the repository sits in
    // brackets, empty for CRAN.
    std::string text = fmt::format("{}[{}]@{}{}:", at->Package.Name, at->Package.BiocRepo, at->Snapshot,
                                   at->Package.Deleted ? "-" : "");
    for (const auto& file : at->Package.Files) text += std::string(file.Version) + ",";
    text += "|";
    for (const auto& archived : at->Package.ArchivedVersionsRSF) text += std::string(archived.Version) + ",";
    found.push_back(text);
  }
  EXPECT_OK(stream.Err());
  EXPECT_OK((*reader)->Close());
  return found;
}

class SubsetFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory from the process id and test name, cleared first in case an
    // earlier run left it.
    dir_ = fs::temp_directory_path() /
           fmt::format("subset-test-{}-{}", ::getpid(),
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// Mixed case makes byte order put "Alpha" before "beta" and "zeta"; "unwanted" lies inside the
// window but is left out of the named subset below.
const std::vector<rsftypes::FullPackageRecord> kCRAN = {
    Package("zeta", {At("20240201", {File("2.0", "", "", "z2")}, {"1.0", "2.0"}),
                     At("20230101", {File("1.0", "", "", "z1")})}),
    Package("Alpha", {At("20230101", {File("1.0", "", "", "A1")}), Removed("20230601")}),
    Package("beta", {At("20220101", {}, {"0.8", "0.10", "0.9"})}),
    Package("unwanted", {At("20240201", {File("1.0", "", "", "u")})}),
};

TEST_F(SubsetFile, NamedPackagesInNameOrderWithTheWindowAndSidecar) {
  const TempFile source(kCRAN);
  const fs::path target = dir_ / "cran.rsf";
  // A stale target shows that the subset replaces an existing file.
  std::ofstream(target) << "the previous subset";
  // "absent" is not in the source and simply adds nothing.
  auto retained = writeSubsetRSFWindow({}, source.path().string(), target.string(),
                                       std::set<std::string>{"zeta", "Alpha", "beta", "absent"}, false,
                                       Date("2024-01-01"));
  ASSERT_OK(retained);
  ASSERT_TRUE(retained->has_value());
  // The files of the kept snapshots by digest; versions for a history without files.
  const auto digest = [](std::string path) { return File("", "", "", std::move(path)).Sha256SumOriginal; };
  // Only zeta's 20240201 snapshot survives the window, so z2 is retained and z1 is not; Alpha
  // keeps 20230101 as its latest snapshot with files.
  EXPECT_THAT((*retained)->FileDigests, ElementsAre(Pair("Alpha", std::set<std::string>{digest("A1")}),
                                                    Pair("zeta", std::set<std::string>{digest("z2")})));
  // beta lists no file at all, so only its newest archived version, 0.10 by dotted order, is kept
  // and reported.
  EXPECT_THAT((*retained)->ArchivedVersions, ElementsAre(Pair("beta", std::set<std::string>{"0.10"})));
  // Alpha keeps its deletion too, as it is later than its last snapshot with files; zeta's
  // archived 1.0 goes because it matches no kept file.
  EXPECT_THAT(ReadBack(target, false), ElementsAre("Alpha[]@20230601-:|", "Alpha[]@20230101:1.0,|",
                                                   "beta[]@20220101:|0.10,", "zeta[]@20240201:2.0,|2.0,"));
  const std::string sidecar = ReadText(target.string() + ".sha256.txt");
  EXPECT_EQ(sidecar.size(), 64u);
  // The sidecar holds only the 64-character digest, with no file name or newline, and must equal
  // what sha256sum prints.
  EXPECT_EQ(sidecar, Sha256Sum(target));
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

TEST_F(SubsetFile, EveryPackageWithoutAWindowKeepsTheWholeHistory) {
  const TempFile source(kCRAN);
  const fs::path target = dir_ / "cran.rsf";
  auto retained =
      writeSubsetRSFWindow({}, source.path().string(), target.string(), std::nullopt, false, std::nullopt);
  ASSERT_OK(retained);
  // Without a window the result is nullopt, not empty maps.
  EXPECT_EQ(*retained, std::nullopt);
  // The same records, sorted by name: the bytes of the writer given them in that order.
  std::vector<rsftypes::FullPackageRecord> sorted = kCRAN;
  std::ranges::sort(sorted, {}, &rsftypes::FullPackageRecord::Name);
  const TempFile expected(sorted);
  EXPECT_EQ(ReadText(target), ReadText(expected.path()));
}

TEST_F(SubsetFile, BioconductorRecordsKeepTheirRepository) {
  using Record = rsftypes::FullPackageRecordWithRepo;
  const TempFile source(std::vector<Record>{
      Package<Record>("limma", {At("20240101", {File("3.0")})}, "bioc"),
      Package<Record>("affydata", {At("20240101", {File("1.0")})}, "data/experiment"),
  });
  const fs::path target = dir_ / "bioc.rsf";
  ASSERT_OK(
      writeSubsetRSFWindow({}, source.path().string(), target.string(), std::nullopt, true, std::nullopt));
  // affydata comes first by byte order though listed second, and each record keeps its own
  // repository.
  EXPECT_THAT(ReadBack(target, true),
              ElementsAre("affydata[data/experiment]@20240101:1.0,|", "limma[bioc]@20240101:3.0,|"));
}

TEST_F(SubsetFile, NoMatchingNameGivesAnEmptyValidFile) {
  const TempFile source(kCRAN);
  const fs::path target = dir_ / "cran.rsf";
  ASSERT_OK(writeSubsetRSFWindow({}, source.path().string(), target.string(),
                                 std::set<std::string>{"nothing"}, false, Date("2024-01-01")));
  // No name matches: the target exists with zero bytes and the reader still accepts it.
  EXPECT_EQ(fs::file_size(target), 0u);
  // The sidecar is written even for an empty file, with a digest that depends on no package data.
  EXPECT_EQ(ReadText(target.string() + ".sha256.txt"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_THAT(ReadBack(target, false), ::testing::IsEmpty());
}

TEST_F(SubsetFile, FailuresLeaveTheTargetAsItWas) {
  const TempFile source(kCRAN);
  // A missing source fails at opening, before any temporary file is made.
  EXPECT_THAT(writeSubsetRSFWindow({}, (dir_ / "missing.rsf").string(), (dir_ / "out.rsf").string(),
                                   std::nullopt, false, std::nullopt),
              IsErrorWith(HasSubstr("unable to open the downloaded repository data at")));
  // The target is a directory: the move fails and the temporary file goes.
  const fs::path target = dir_ / "taken";
  fs::create_directories(target / "inside");
  EXPECT_THAT(
      writeSubsetRSFWindow({}, source.path().string(), target.string(), std::nullopt, false, std::nullopt),
      IsErrorWith(HasSubstr("unable to move")));
  // The directory and its contents are untouched, the temporary is removed and no sidecar is
  // written.
  EXPECT_TRUE(fs::exists(target / "inside"));
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
  EXPECT_FALSE(fs::exists(target.string() + ".sha256.txt"));
  // A directory that does not exist: the temporary file cannot be made.
  EXPECT_THAT(writeSubsetRSFWindow({}, source.path().string(), (dir_ / "no" / "out.rsf").string(),
                                   std::nullopt, false, std::nullopt),
              IsErrorWith(HasSubstr("unable to create")));
  // A corrupt source.
  const fs::path corrupt = dir_ / "corrupt.rsf";
  // Only the first 100 bytes of a valid file; opening or reading fails, and both messages name the
  // downloaded repository data.
  std::ofstream(corrupt) << ReadText(source.path()).substr(0, 100);
  EXPECT_THAT(writeSubsetRSFWindow({}, corrupt.string(), (dir_ / "out.rsf").string(), std::nullopt, false,
                                   std::nullopt),
              IsErrorWith(HasSubstr("downloaded repository data")));
  // None of the failed runs aimed at out.rsf leaves a file there.
  EXPECT_FALSE(fs::exists(dir_ / "out.rsf"));
}

}  // namespace
}  // namespace cmd
