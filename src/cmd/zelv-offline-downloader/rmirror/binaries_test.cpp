/*
 * Tests how binary indexes are decoded and which ones are refused, how file extensions are chosen,
 * and both download roads against a fake sync service serving a temp directory. The base fixture
 * resets the global options before and after each test, because the code under test reads them
 * globally. It points them at the fake service and a temp destination, and serves a jammy index
 * with two builds and a windows index with none. The closure fixture extends it with a two-package
 * graph, and replaces jammy's index with the ASHs the graph computes for package a.
 */
#include "cmd/zelv-offline-downloader/rmirror/binaries.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/test_support.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace cmd {
namespace {

using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;

namespace fs = std::filesystem;
using testsupport::ReadFile;
using getter::testing::RecordingCommand;
using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST(ReadBindexFile, DecodesTheManifestAndRefusesHostileNames) {
  TempDir dir;
  // Every case rewrites the same file.
  const std::string path = (dir.path() / "index.json").string();
  const struct {
    std::string json;
    std::map<std::string, std::string> manifest;
  } good[] = {
      {R"({"version":3})", {}},
      {R"({"BINDEX_V2":null,"other":1})", {}},
      {R"({"bindex_v2":{"abc":"\"e1\"","def":"e2"},"version":3})", {{"abc", "\"e1\""}, {"def", "e2"}}},
  };
  // The good cases are a document with no manifest, one with a wrong-case key plus an extra key,
  // and two entries whose ETags are kept verbatim, quotes included.
  for (const auto& c : good) {
    WriteFile(path, c.json);
    auto index = readBindexFile(path);
    ASSERT_OK(index) << c.json;
    EXPECT_EQ(index->Manifest, c.manifest) << c.json;
  }
  const struct {
    std::string json, error;
  } bad[] = {
      {R"({"bindex_v2":{"../x":"e"}})", R"(unsafe path component "../x" in )" + path},
      {R"({"bindex_v2":{"a":1}})", "unable to decode " + path},
      {R"({"bindex_v2":[]})", "unable to decode " + path},
      {"{", "unable to decode " + path},
  };
  // A hostile name reports the component and the file; a numeric ETag, an array manifest and
  // truncated JSON all get the decode wording.
  for (const auto& c : bad) {
    WriteFile(path, c.json);
    EXPECT_THAT(readBindexFile(path), IsErrorWith(HasSubstr(c.error))) << c.json;
  }
  // A missing file must fail; the test does not check the message.
  EXPECT_FALSE(readBindexFile((dir.path() / "missing.json").string()).has_value());
}

TEST(BinaryExtension, FollowsTheDistributionName) {
  EXPECT_EQ(binaryExtension("macos"), ".tgz");
  EXPECT_EQ(binaryExtension("windows"), ".zip");
  // The name is compared case-sensitively.
  EXPECT_EQ(binaryExtension("Windows"), ".tar.gz");
  EXPECT_EQ(binaryExtension("jammy"), ".tar.gz");
}

class DownloadBinaries : public ::testing::Test {
 protected:
  void SetUp() override {
    Options& options = GetOptions();
    // Clears earlier tests' settings before this test's values are applied.
    options = Options{};
    options.destination = dest_.path().string();
    options.base_url = service_.BaseURL();
    options.concurrency = 4;
    options.retries = 1;
    options.r_versions = {"4.4"};
    // jammy twice: its cell is fetched once; jammy has no arm64 build.
    options.distributions = {"jammy", "windows", "jammy"};
    // arm64 is not supported for these cells, so only x86_64 cells are fetched.
    options.architectures = {"x86_64", "arm64"};
    service_.Put("bindex/manifest-4.4-jammy-v3.json", R"({"bindex_v2":{"aa1":"e","bb2":"e"},"version":3})");
    // The windows index has no manifest, which gives the "No binary files found" line.
    service_.Put("bindex/manifest-4.4-win-v3.json", R"({"version":3})");
    service_.Put("bin/4.4-jammy/aa1.tar.gz", "binary aa1");
    service_.Put("bin/4.4-jammy/bb2.tar.gz", "binary bb2");
  }
  // Restores defaults so later tests start clean.
  void TearDown() override { GetOptions() = Options{}; }

  TempDir served_;
  TempDir dest_;
  fakesync::Service service_{served_.path()};
  getter::CachedDownloader engine_{getter::ClientOptions{}, ""};
  RecordingCommand out_;
};

// Both indexes are fetched before any binary. jammy's index is requested once even though jammy is
// listed twice.
TEST_F(DownloadBinaries, FetchesEveryIndexedBinaryOfEachCellOnce) {
  ASSERT_OK(downloadBinaries(out_, engine_));
  EXPECT_THAT(
      out_.Lines(),
      ElementsAre("Downloading binary index for R version 4.4 and distribution jammy (x86_64).",
                  "\nBinary index downloads complete for R version 4.4, distribution jammy (x86_64).\n",
                  "Downloading binary index for R version 4.4 and distribution windows (x86_64).",
                  "\nBinary index downloads complete for R version 4.4, distribution windows (x86_64).\n",
                  "Downloading binary files for R version 4.4 and distribution jammy (x86_64).",
                  "Binary downloads complete for R version 4.4 and distribution jammy (x86_64).",
                  "No binary files found for R version 4.4 and distribution windows (x86_64)."));
  EXPECT_EQ(ReadFile(dest_.path() / "bin/4.4-jammy/aa1.tar.gz"), "binary aa1");
  EXPECT_EQ(ReadFile(dest_.path() / "bin/4.4-jammy/bb2.tar.gz"), "binary bb2");
  // An index that lists nothing is still saved.
  EXPECT_TRUE(fs::exists(dest_.path() / "bindex/manifest-4.4-win-v3.json"));
  EXPECT_EQ(service_.Count("GET", "/bindex/manifest-4.4-jammy-v3.json"), 1);
}

// Quiet suppresses every line, and a dry run leaves no bin directory.
TEST_F(DownloadBinaries, DryRunFetchesIndexesOnlyAndQuietPrintsNothing) {
  GetOptions().dry_run = true;
  GetOptions().quiet = true;
  ASSERT_OK(downloadBinaries(out_, engine_));
  EXPECT_THAT(out_.Lines(), IsEmpty());
  EXPECT_TRUE(fs::exists(dest_.path() / "bindex/manifest-4.4-jammy-v3.json"));
  EXPECT_FALSE(fs::exists(dest_.path() / "bin"));
}

// "b" matches bb2, "zz" matches nothing, and aa1 is never requested.
TEST_F(DownloadBinaries, TestModeRequestsOnlyPrefixedBuilds) {
  GetOptions().test_mode = true;
  GetOptions().test_mode_download_prefixes = {"b", "zz"};
  ASSERT_OK(downloadBinaries(out_, engine_));
  EXPECT_EQ(service_.Count("GET", "/bin/4.4-jammy/aa1.tar.gz"), 0);
  EXPECT_TRUE(fs::exists(dest_.path() / "bin/4.4-jammy/bb2.tar.gz"));
}

// First a missing binary gives a 404 error. Then a missing windows index fails the fetch stage,
// with the index URL in the error.
TEST_F(DownloadBinaries, MissingBinaryOrIndexEndsTheRun) {
  fs::remove(served_.path() / "bin/4.4-jammy/bb2.tar.gz");
  EXPECT_THAT(downloadBinaries(out_, engine_), IsErrorWith(HasSubstr("not found (404)")));
  fs::remove(served_.path() / "bindex/manifest-4.4-win-v3.json");
  EXPECT_THAT(downloadBinaries(out_, engine_), IsErrorWith(HasSubstr("/bindex/manifest-4.4-win-v3.json")));
}

// The ".." entry is refused while the index is read, so no bin directory is created.
TEST_F(DownloadBinaries, HostileIndexWritesNothingOutsideTheDestination) {
  service_.Put("bindex/manifest-4.4-jammy-v3.json", R"({"bindex_v2":{"..":"e"}})");
  EXPECT_THAT(downloadBinaries(out_, engine_), IsErrorWith(HasSubstr(R"(unsafe path component "..")")));
  EXPECT_FALSE(fs::exists(dest_.path() / "bin"));
}

// The closure road over a graph: a has two versions (the newer one imports
// b), b one; jammy's index holds both builds of a, windows has no index entries.
class DownloadClosureBinaries : public DownloadBinaries {
 protected:
  void SetUp() override {
    DownloadBinaries::SetUp();
    using rsfgraph::testing::At;
    using rsfgraph::testing::File;
    // Package a has versions 1.0 and 1.1, where 1.1 imports b; b has only version 2.0.
    graph_ = rsfgraph::testing::Load({
        rsfgraph::testing::Package("a", {At("20240101", {File("1.0", "", "", "a1")}),
                                         At("20240201", {File("1.1", "Imports: b", "", "a2")})}),
        rsfgraph::testing::Package("b", {At("20240101", {File("2.0", "", "", "b2")})}),
    });
    ASSERT_NE(graph_, nullptr);
    // Pins the latest snapshot of the graph's sources.
    const std::vector<graph::SourceSnapshot> pins = {{graph_->Sources().at(1), graph::kLatestSnapshot, 1}};
    const util::Version r44 = util::ParseNewVersion("4.4").value();
    // The index lists the ASHs the graph itself computes, so the selector finds real builds for
    // both versions of a.
    ash_a11_ = graph_->CalculateAsh(r44, graph_->Package(r44, "a", pins).value(), pins).value();
    ash_a10_ = graph_->HistoricalVersionAsh(r44, 1, "a", "1.0", pins).value();
    // jammy's index now lists only a's two builds, so b 2.0 has no binary there.
    service_.Put("bindex/manifest-4.4-jammy-v3.json",
                 fmt::format(R"({{"bindex_v2":{{"{}":"e","{}":"e"}},"version":3}})", ash_a10_, ash_a11_));
    service_.Put(fmt::format("bin/4.4-jammy/{}.tar.gz", ash_a11_), "a 1.1 for jammy");
    service_.Put(fmt::format("bin/4.4-jammy/{}.tar.gz", ash_a10_), "a 1.0 for jammy");
  }

  std::shared_ptr<graph::RepoGraphR> graph_;
  std::string ash_a10_, ash_a11_;
};

// jammy lacks b 2.0, giving 1, and windows lacks all three versions, giving 3. Windows gets no
// artifacts, so no bin directory is created for it.
TEST_F(DownloadClosureBinaries, FetchesTheBuildsOfEveryVersionAndCountsTheMissingOnes) {
  ASSERT_OK(downloadClosureBinaries(out_, engine_, *graph_, {"a", "b"}));
  EXPECT_THAT(out_.Lines(),
              ::testing::IsSupersetOf(
                  {"Note: 1 package versions have no binary for 4.4-jammy and will be installed from source.",
                   "Note: 3 package versions have no binary for 4.4-win and will be installed from source.",
                   "Downloading binary files for R version 4.4 and distribution jammy (x86_64).",
                   "Binary downloads complete for R version 4.4 and distribution jammy (x86_64)."}));
  EXPECT_EQ(ReadFile(dest_.path() / fmt::format("bin/4.4-jammy/{}.tar.gz", ash_a10_)), "a 1.0 for jammy");
  EXPECT_EQ(ReadFile(dest_.path() / fmt::format("bin/4.4-jammy/{}.tar.gz", ash_a11_)), "a 1.1 for jammy");
  EXPECT_FALSE(fs::exists(dest_.path() / "bin/4.4-win"));
}

TEST_F(DownloadClosureBinaries, MissingBinaryIsSkippedButOtherFailuresEndTheRun) {
  // With a 1.0's binary gone, the run still succeeds, reports the 404 as skipped and keeps a 1.1.
  fs::remove(served_.path() / fmt::format("bin/4.4-jammy/{}.tar.gz", ash_a10_));
  ASSERT_OK(downloadClosureBinaries(out_, engine_, *graph_, {"a"}));
  EXPECT_THAT(out_.Lines(), ::testing::Contains(HasSubstr(
                                "Binary downloads complete with some errors (missing files skipped): not found (404)")));
  EXPECT_TRUE(fs::exists(dest_.path() / fmt::format("bin/4.4-jammy/{}.tar.gz", ash_a11_)));

  // A 500 response is not a missing file, so the run fails with the cell-specific message.
  service_.Inject(fmt::format("/bin/4.4-jammy/{}.tar.gz", ash_a10_), {{.status = 500}});
  EXPECT_THAT(downloadClosureBinaries(out_, engine_, *graph_, {"a"}),
              IsErrorWith(HasSubstr("binary downloads failed for R version 4.4 and distribution jammy (x86_64): ")));
}

// Indexes are fetched but nothing is written under bin.
TEST_F(DownloadClosureBinaries, DryRunStopsAfterTheIndexes) {
  GetOptions().dry_run = true;
  ASSERT_OK(downloadClosureBinaries(out_, engine_, *graph_, {"a", "b"}));
  EXPECT_TRUE(fs::exists(dest_.path() / "bindex/manifest-4.4-jammy-v3.json"));
  EXPECT_FALSE(fs::exists(dest_.path() / "bin"));
}

}  // namespace
}  // namespace cmd
