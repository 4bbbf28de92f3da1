// Bioconductor versions chosen from the version list, and a version's newest
// snapshot file fetched from a fake sync service, directly and through the
// fetcher of get cran.
#include "cmd/zelv-offline-downloader/rmirror/bioc_rsf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/test_support.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/rmirror/cran_plan.hpp"
#include "core/testing/matchers.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"
#include "util/hash.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using core::testing::IsErrorWith;
using testsupport::ReadFile;
using getter::testing::RecordingCommand;
using testsupport::TempDir;
using metadata::BioconductorVersion;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One archived, one release and two devel entries, so the "devel" alias has to select more than
// one version and "all" selects all four.
std::vector<BioconductorVersion> VersionList() {
  return {{.Version = "3.17", .Archived = true},
          {.Version = "3.18", .Release = true},
          {.Version = "3.19", .Devel = true},
          {.Version = "3.20", .Devel = true}};
}

TEST(ValidateBiocVersions, ExactVersionsAndAliases) {
  struct Case {
    std::vector<std::string> requested;
    std::vector<std::string> selected;
  };
  // An empty request selects nothing. "release" plus "3.18" name the same entry, which appears
  // once. Mixing exact versions with aliases is accepted.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"release", "3.18"}, {"3.18"}},
      {{"devel"}, {"3.19", "3.20"}},
      {{"all"}, {"3.17", "3.18", "3.19", "3.20"}},
      {{"3.17", "3.20"}, {"3.17", "3.20"}},
  };
  for (const Case& c : cases) {
    auto selection = validateBiocVersions(VersionList(), c.requested);
    ASSERT_OK(selection);
    std::vector<std::string> selected;
    // The selection is iterated in key order, so each expected list is written in ascending
    // version order.
    for (const auto& [version, entry] : *selection) selected.push_back(entry.Version);
    EXPECT_EQ(selected, c.selected) << ::testing::PrintToString(c.requested);
  }
  // One unknown version fails the whole request, even when the other versions are valid.
  EXPECT_THAT(validateBiocVersions(VersionList(), {"3.18", "9.9"}), IsErrorWith("Invalid version 9.9"));
  // Version text is not trimmed, so a trailing space makes an otherwise known version invalid.
  EXPECT_THAT(validateBiocVersions(VersionList(), {"3.18 "}), IsErrorWith("Invalid version 3.18 "));
}


class BiocSnapshotFile : public ::testing::Test {
 protected:
  // GetOptions is process-wide, so TearDown puts back the defaults and later tests do not see this
  // fixture's settings.
  void SetUp() override { GetOptions().retries = 1; }
  void TearDown() override { GetOptions() = Options{}; }

  // Serves the Bioconductor manifest of major version 2 with a 3.19 checkpoint index.
  void Serve(std::string_view index, std::string_view rsf = "rsf bytes") {
    // version.txt names major version 2, so every document below sits under v5/2, which matches
    // the manifest URL that download and the fetcher build.
    service_.Put("bioc/manifest/v5/version.txt", "2\n");
    service_.Put("bioc/manifest/v5/2/bioconductor.json", R"([{"version": "3.18", "release": true},
      {"version": "3.19", "devel": true}])");
    service_.Put("bioc/manifest/v5/2/3.19/checkpoints.json", index);
    service_.Put("bioc/manifest/v5/2/rsf/3.19.20240301.rsf", rsf);
    // The digest file is computed from the bytes actually served, so a custom rsf argument still
    // passes its checksum.
    service_.Put("bioc/manifest/v5/2/rsf/3.19.20240301.rsf.sha256.txt", util::Sha256Hex(rsf));
  }

  core::Result<std::string> download(TempDir& into) {
    const std::string manifest = service_.BaseURL() + "/bioc/manifest/v5/2";
    return downloadBiocRSF(output_, engine_, manifest, into.path().string(), into.path().string(), "key",
                           {.Version = "3.19"});
  }

  // The checkpoints are listed oldest first, and the newest one, 20240301, is the only one whose
  // snapshot file Serve publishes.
  static constexpr char kIndex[] = R"({"checkpoints": [{"id": "20240101"}, {"id": "20240301"}]})";

  // Members are initialized in declaration order: served_ must come before service_, which is
  // built on its path, and dest_ before engine_.
  TempDir served_;
  TempDir dest_;
  fakesync::Service service_{served_.path()};
  getter::CachedDownloader engine_{getter::ClientOptions{}, dest_.path().string()};
  RecordingCommand output_;
};

TEST_F(BiocSnapshotFile, FetchesTheNewestCheckpoint) {
  Serve(kIndex);
  TempDir into;
  // On success the result is the id of the chosen checkpoint.
  EXPECT_THAT(download(into), core::testing::IsOkAndHolds("20240301"));
  EXPECT_EQ(ReadFile(into.path() / "3.19.20240301.rsf"), "rsf bytes");
  // download passes the same directory for both the index and the snapshot file, so
  // checkpoints.json lands beside the .rsf.
  EXPECT_TRUE(fs::exists(into.path() / "checkpoints.json"));
  EXPECT_THAT(output_.Lines(),
              ElementsAre("Downloading 3.19 checkpoint index", "Checkpoint 3.19 index downloads complete",
                          "Downloading 3.19 checkpoint", "Checkpoint 3.19 downloads complete"));
}

TEST_F(BiocSnapshotFile, AFailedSnapshotBatchIsPrintedAndReturned) {
  Serve(kIndex);
  // Only the snapshot file fails. The index still downloads, and the batch failure is both printed
  // and returned.
  service_.Inject("/bioc/manifest/v5/2/rsf/3.19.20240301.rsf", {{.status = 500}});
  TempDir into;
  EXPECT_THAT(download(into), IsErrorWith(HasSubstr("bad status code: 500 when getting ")));
  EXPECT_FALSE(fs::exists(into.path() / "3.19.20240301.rsf"));
  EXPECT_THAT(output_.Lines().back(), HasSubstr("Checkpoint downloads complete with some errors: "));
}

TEST_F(BiocSnapshotFile, IndexFailures) {
  TempDir into;
  Serve(R"({"checkpoints": []})");
  EXPECT_THAT(download(into), IsErrorWith("no checkpoints found"));
  // An id that is not a single path component is rejected, and the error quotes the id.
  Serve(R"({"checkpoints": [{"id": "../x"}]})");
  EXPECT_THAT(download(into), IsErrorWith(HasSubstr("\"../x\"")));
  // A missing index fails the call; only the failure is checked here.
  service_.Inject("/bioc/manifest/v5/2/3.19/checkpoints.json", {{.status = 404}});
  EXPECT_FALSE(download(into).has_value());
}

TEST_F(BiocSnapshotFile, TheFetcherOfGetCran) {
  Serve(kIndex);
  GetOptions().destination = dest_.path().string();
  // The trailing slash is deliberate. The fetcher drops a slash ending the joined bioc URL, and
  // the later test uses a base without one, so both forms work.
  GetOptions().base_url = service_.BaseURL() + "/";
  // With quiet set, the fetcher's downloads print nothing, as the IsEmpty check on output_ below
  // confirms.
  GetOptions().quiet = true;
  const BiocRSFFetcher fetch = newBiocRSFFetcher(output_);
  EXPECT_THAT(fetch("3.19"),
              core::testing::IsOkAndHolds((dest_.path() / "bioc/cran-deps/rsf/3.19.20240301.rsf").string()));
  EXPECT_THAT(fetch("3.10"),
              IsErrorWith("the requirements file names Bioconductor version \"3.10\", which is not "
                          "available: Invalid version 3.10"));
  // "release" selects 3.18 under its own version text, so a lookup by the alias finds nothing, and
  // a number is asked for instead.
  EXPECT_THAT(fetch("release"),
              IsErrorWith("the requirements file names Bioconductor version \"release\", which is "
                          "not available: use a version number such as 3.19"));
  // The version list was fetched once.
  EXPECT_EQ(service_.Count("GET", "/bioc/manifest/v5/2/bioconductor.json"), 1);
  EXPECT_THAT(output_.Lines(), IsEmpty());
  // A version is fetched once per run.
  EXPECT_OK(fetch("3.19"));
  // The second fetch of 3.19 is answered from the fetcher's path cache without touching the index.
  EXPECT_EQ(service_.Count("GET", "/bioc/manifest/v5/2/3.19/checkpoints.json"), 1);
  // A snapshot file that could not be fetched fails the next run's fetcher.
  service_.Inject("/bioc/manifest/v5/2/rsf/3.19.20240301.rsf", {{.status = 404}});
  // A new fetcher starts with empty state. With the cached file removed and the snapshot returning
  // 404, the download has to run and fail.
  fs::remove(dest_.path() / "bioc/cran-deps/rsf/3.19.20240301.rsf");
  EXPECT_THAT(newBiocRSFFetcher(output_)("3.19"),
              IsErrorWith(HasSubstr("unable to download the Bioconductor 3.19 manifest: ")));
}

TEST_F(BiocSnapshotFile, TheFetcherTriesTheVersionListAgainAfterAFailure) {
  GetOptions().destination = dest_.path().string();
  GetOptions().base_url = service_.BaseURL();
  const BiocRSFFetcher fetch = newBiocRSFFetcher(output_);
  // Nothing is served yet, so version.txt cannot be fetched. The fetcher keeps no version list and
  // retries on the next call, which succeeds once Serve runs.
  EXPECT_THAT(fetch("3.19"),
              IsErrorWith(HasSubstr("unable to download the Bioconductor manifest version: ")));
  Serve(kIndex);
  EXPECT_OK(fetch("3.19"));
}

TEST(NewLocalCRANReader, NamesTheFileItCannotReadOnce) {
  EXPECT_THAT(newLocalCRANReader("/nonexistent/cran.rsf"),
              IsErrorWith(HasSubstr("unable to read the CRAN manifest at /nonexistent/cran.rsf: ")));
  TempDir dir;
  const fs::path cut = dir.path() / "cran.rsf";
  // Three bytes are too short for an RSF index. The path appears once in the error, not repeated
  // by nested wrappers.
  testsupport::WriteFile(cut, "abc");
  EXPECT_THAT(
      newLocalCRANReader(cut.string()),
      IsErrorWith(fmt::format("unable to read the CRAN manifest at {}: newCRANSnapshotReader.buildIndex: "
                              "error reading RSF index: end of file at offset 3",
                              cut.string())));
}

}  // namespace
}  // namespace cmd
