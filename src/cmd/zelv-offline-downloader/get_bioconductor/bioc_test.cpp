/*
 * Tests of the `get bioconductor` run, each driving the whole program against a local fake sync
 * service and then checking the files left in the destination and the requests the service logged.
 * The fixture publishes three Bioconductor versions and a small CRAN mirror before each test; a
 * test may change the trees, inject faults or replace served files before it calls getBioc. Runs
 * that narrow the mirror use requirements files written into the work directory. Some runs are
 * checked a second time with the program's own validate command, and reruns clear the service log
 * first so that request counts cover only the rerun.
 */
#include "cmd/zelv-offline-downloader/get_bioconductor/bioc.hpp"

#include <functional>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"
#include "cmd/zelv-offline-downloader/testing/faults.hpp"
#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "cmd/zelv-offline-downloader/testing/tree_files.hpp"
#include "cmd/zelv-offline-downloader/testing/validate_runs.hpp"
#include "core/testing/matchers.hpp"
#include "distros/distro_list.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "testsupport/fakesync/bioc_tree.hpp"
#include "testsupport/fakesync/cran_tree.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"
#include "util/plain_version.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using core::testing::IsOkAndHolds;
using fakesync::BiocPackage;
using fakesync::Sha256Hex;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FilesBelow;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// kMajor is the manifest major version that tree_ publishes and that every local and served
// manifest path below contains; kCRANCheckpoint is the newest of cran_'s snapshots, so the CRAN
// snapshot file of a run is named after it.
constexpr char kMajor[] = "2024.10";
constexpr char kCRANCheckpoint[] = "20240701";

// Every file below `dir` with its bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  // Keyed by the path relative to `dir`, so two calls on the same tree compare equal only if the
  // same files hold the same bytes, which is how a mirror is shown to be left untouched.
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(dir)) files.emplace(name, ReadFile(dir / name));
  return files;
}

// The program against a fake sync service that publishes three Bioconductor
// versions (listed oldest, devel, release) and a CRAN mirror: limma needs the
// CRAN package Rcpp, "shared" lives in two repositories, and the CRAN package
// seurat needs limma.
class BiocTest : public ::testing::Test {
 protected:
  // SetUp is also called again inside a test loop, where publishing the trees anew undoes a served
  // file that an earlier case replaced.
  void SetUp() override {
    fakesync::PublishSharedData(service_);
    fakesync::PublishBioc(service_, tree_);
    fakesync::PublishCRAN(service_, cran_);
    fs::create_directories(tmp_);
  }

  // The shared flags come first and `extra` is appended after them; zelv_version_ is read on each
  // call, so a test that changes it affects only the runs after the change.
  testsupport::Outcome getBioc(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"get",          "bioconductor",          "--destination",
                                     dest_.string(), "--zelv-version",        zelv_version_,
                                     "--base-url",   service_.BaseURL() + "/"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::RunProgram(std::move(args), tmp_);
  }

  // The requests for `suffix`, in order, as their paths.
  std::vector<std::string> requestsEndingWith(std::string_view suffix) const {
    // The log is scanned in request order, so ElementsAre over the result also checks the order in
    // which the run asked for these files.
    std::vector<std::string> paths;
    for (const fakesync::Request& request : service_.Log()) {
      if (request.path.ends_with(suffix)) paths.push_back(request.path);
    }
    return paths;
  }

  // A requirements file in the work directory.
  std::string requirements(std::string_view name, std::string_view text) const {
    // Writing the same name again overwrites the file, which the warning cases rely on when they
    // reuse bioc.txt; the returned absolute path is what the run's messages name.
    WriteFile(work_.path() / name, std::string(text));
    return (work_.path() / name).string();
  }

  // The list order (3.18, devel 3.20, release 3.19) is deliberately not newest first, and tests
  // reach the release as versions[2] and its limma as packages[1]. 3.19 has two snapshots, so
  // limma 3.1 is new at the second, while "shared" exists both in data/experiment (1.0) and in the
  // main repository (2.0). 3.18 has no limma, which lets a limma-only requirements file drop it.
  fakesync::BiocTree tree_{
      .major = kMajor,
      .versions = {{.version = "3.18",
                    .archived = true,
                    .r_version = "4.3",
                    .snapshots = {"20231101"},
                    .packages = {{.package = {.name = "BiocGenerics",
                                              .versions = {{.version = "0.0", .published = "20231101"}}}}}},
                   {.version = "3.20",
                    .devel = true,
                    .r_version = "4.5",
                    .snapshots = {"20240801"},
                    .packages = {{.package = {.name = "BiocGenerics",
                                              .versions = {{.version = "0.2", .published = "20240801"}}}},
                                 {.package = {.name = "limma",
                                              .versions = {{.version = "3.2",
                                                            .published = "20240801",
                                                            .imports = {"BiocGenerics", "Rcpp"}}}}}}},
                   {.version = "3.19",
                    .release = true,
                    .r_version = "4.4",
                    .snapshots = {"20240501", "20240601"},
                    .packages = {{.package = {.name = "BiocGenerics",
                                              .versions = {{.version = "0.1", .published = "20240501"}}}},
                                 {.package = {.name = "limma",
                                              .versions = {{.version = "3.0",
                                                            .published = "20240501",
                                                            .imports = {"BiocGenerics"}},
                                                           {.version = "3.1",
                                                            .published = "20240601",
                                                            .imports = {"BiocGenerics", "Rcpp"}}}}},
                                 {.package = {.name = "org.Hs",
                                              .versions = {{.version = "1.0", .published = "20240501"}}},
                                  .repo = "data/annotation"},
                                 {.package = {.name = "expData",
                                              .versions = {{.version = "1.0",
                                                            .published = "20240601",
                                                            .imports = {"shared"}}}},
                                  .repo = "data/experiment"},
                                 {.package = {.name = "shared",
                                              .versions = {{.version = "1.0", .published = "20240501"}}},
                                  .repo = "data/experiment"},
                                 {.package = {.name = "shared",
                                              .versions = {{.version = "2.0", .published = "20240501"}}}},
                                 {.package = {.name = "rnaseqWF",
                                              .versions = {{.version = "1.0",
                                                            .published = "20240601",
                                                            .imports = {"limma"}}}},
                                  .repo = "workflows"}}}},
  };
  // seurat imports the Bioconductor package limma and limma imports Rcpp, so resolving in either
  // direction crosses between the two trees; the major 2024.06 shows up in the ash-cran paths and
  // the CRAN manifest URLs.
  fakesync::CRANTree cran_{
      .major = "2024.06",
      .snapshots = {"20231001", "20240415", kCRANCheckpoint},
      .packages = {{.name = "Rcpp", .versions = {{.version = "1.0", .published = "20231001"}}},
                   {.name = "seurat",
                    .versions = {{.version = "5.0", .published = "20240415", .imports = {"limma"}}}}},
  };
  // Changed by FlagAndVersionChecks to an older version for its last run.
  std::string zelv_version_ = "2026.11.0";
  TempDir served_;
  TempDir work_;
  // dest_, tmp_ and root_ are built from work_, which is declared, and so constructed, before
  // them; service_ likewise follows served_, whose directory it serves from.
  const fs::path dest_ = work_.path() / "dest";
  const fs::path tmp_ = work_.path() / "tmp";
  const fs::path root_ = dest_ / "bioc/manifest/v5" / kMajor;
  fakesync::Service service_{served_.path()};
};

TEST_F(BiocTest, FullRunMirrorsEveryVersionNewestFirst) {
  // No --versions and no --file-in, so every published version is mirrored in full.
  const testsupport::Outcome outcome = getBioc();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Versions newest first, whatever order the version list gives.
  EXPECT_THAT(requestsEndingWith("/checkpoints.json"),
              ElementsAre(fmt::format("/bioc/manifest/v5/{}/3.20/checkpoints.json", kMajor),
                          fmt::format("/bioc/manifest/v5/{}/3.19/checkpoints.json", kMajor),
                          fmt::format("/bioc/manifest/v5/{}/3.18/checkpoints.json", kMajor)));
  // Set-up order: distributions, system requirements, then the manifest.
  const std::vector<fakesync::Request> log = service_.Log();
  // Guards the indexing of the first two log entries below.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].path, "/distros/v2/distros.json");
  EXPECT_THAT(log[1].path, HasSubstr("/sysreqs/"));
  EXPECT_THAT(outcome.out, AllOf(HasSubstr("Downloading 'bioc' snapshot json files\n"),
                                 HasSubstr("Downloading 'data/annotation' snapshot json files\n"),
                                 HasSubstr("Downloading 'workflows' snapshot json files\n")));

  // Details per repository directory; the package of two repositories is a
  // case collision of the file and keeps its files apart by the hex of its name.
  EXPECT_THAT(
      FilesBelow(root_ / "3.19"),
      ElementsAre(
          "bioc/data/BiocGenerics_20240501.json", "bioc/data/BiocGenerics_20240601.json",
          "bioc/data/limma_20240501.json", "bioc/data/limma_20240601.json",
          "bioc/data/shared_20240501_736861726564.json", "bioc/data/shared_20240601_736861726564.json",
          "checkpoints.json", "data/annotation/data/org.Hs_20240501.json",
          "data/annotation/data/org.Hs_20240601.json", "data/experiment/data/expData_20240601.json",
          "data/experiment/data/shared_20240501_736861726564.json",
          "data/experiment/data/shared_20240601_736861726564.json", "workflows/data/rnaseqWF_20240601.json"));
  // The main repository's "shared" holds version 2.0, so this file is its own copy and not the 1.0
  // of data/experiment.
  EXPECT_THAT(ReadFile(root_ / "3.19/bioc/data/shared_20240501_736861726564.json"), HasSubstr("2.0"));
  // Every version's snapshot file must match the published one and every release of every package
  // must have its source on disk.
  for (const auto& version : tree_.versions) {
    const fs::path rsf = dest_ / fakesync::BiocSnapshotPath(tree_, version);
    EXPECT_EQ(ReadFile(rsf), fakesync::BiocSnapshotFile(version)) << version.version;
    for (const BiocPackage& package : version.packages) {
      for (const auto& release : package.package.versions) {
        EXPECT_TRUE(fs::exists(dest_ / fakesync::BiocSourcePath(tree_, package.package, release)))
            << package.package.name << " " << release.version;
      }
    }
  }
  EXPECT_EQ(ReadFile(dest_ / "bioc/manifest/v5/version.txt"), std::string(kMajor) + "\n");
  EXPECT_TRUE(fs::exists(root_ / "config.yaml"));
  // The fake service publishes an empty vulnerability list, which the run stores as it is.
  EXPECT_EQ(ReadFile(dest_ / "vulns/v1/bioconductor/vulns.json"), "[]");
  EXPECT_THAT(ReadFile(dest_ / "offline_bioc.json"),
              HasSubstr(fmt::format(R"("manifest_version":"v5/{}")", kMajor)));
  // Nothing of CRAN is needed without --for-cran or binaries.
  EXPECT_FALSE(fs::exists(dest_ / "bioc/ash-cran"));
  EXPECT_FALSE(fs::exists(dest_ / "manifest"));

  // The program's validator must accept the mirror, packages included.
  const testsupport::Outcome validated = testing::RunValidate("bioconductor", dest_, tmp_, {"--packages"});
  EXPECT_EQ(validated.status, 0) << validated.err;
  EXPECT_THAT(validated.out, AllOf(HasSubstr("Found all expected directories and snapshots"),
                                   HasSubstr("Found all expected packages")));
}

// The sources of 3.19, which one batch fetches.
TEST_F(BiocTest, HostileServiceNeverLeavesADamagedSource) {
  const std::string packages = fmt::format("bioc/manifest/v5/{}/packages", kMajor);
  std::set<std::string> sources;
  // versions[2] is the release, 3.19; the helper below is given only the file names, so they are
  // taken relative to the packages directory.
  for (const BiocPackage& package : tree_.versions[2].packages) {
    for (const fakesync::CRANVersion& version : package.package.versions) {
      sources.insert(fs::path(fakesync::BiocSourcePath(tree_, package.package, version)).filename().string());
    }
  }
  testing::ExpectHostileBodiesNeverLand(
      service_, {.local = root_ / "packages", .served = packages, .names = {sources.begin(), sources.end()}},
      [&](std::vector<std::string> extra) {
        // Pinning the run to 3.19 keeps the sources the run fetches to exactly the names collected
        // above.
        extra.insert(extra.end(), {"--versions", "3.19"});
        return getBioc(std::move(extra));
      });
}

TEST_F(BiocTest, FailedDetailsAreListedOnceInTheError) {
  // Only one details file fails, and with --retries 1 the run does not keep retrying it, so the
  // failure reaches the error quickly.
  service_.Inject(fmt::format("/bioc/manifest/v5/{}/3.19/bioc/data/limma_20240501.json", kMajor),
                  {{.status = 500}});
  const testsupport::Outcome outcome = getBioc({"--versions", "3.19", "--retries", "1"});
  EXPECT_EQ(outcome.status, 1);
  // The failure must not also be printed on standard output, only in the final error.
  EXPECT_THAT(outcome.out, Not(HasSubstr("bad status code")));
  EXPECT_THAT(outcome.err,
              HasSubstr("\nError: snapshot json downloads failed: bad status code: 500 when getting "));
}

TEST_F(BiocTest, LocalWriteFailuresEndTheRunAtOnce) {
  // The arguments are spelled out rather than built by getBioc because the helper needs the full
  // command line; -q keeps the run quiet.
  testing::ExpectLocalWriteFailuresEndTheRunAtOnce(
      service_, dest_,
      {"get", "bioconductor", "--destination", dest_.string(), "--zelv-version", zelv_version_, "--base-url",
       service_.BaseURL(), "--versions", "3.19", "-q"},
      tmp_);
}

TEST_F(BiocTest, PlanWithForCRANDownloadsTheBioconductorPackagesThatCRANPackagesNeed) {
  // cran.txt is written first; bioc.txt names it by a relative path next to itself.
  requirements("cran.txt", "seurat\nRcpp\n");
  const std::string file_in = requirements("bioc.txt", "expData\n--for-cran cran.txt\n");
  const testsupport::Outcome outcome = getBioc({"--versions", "release", "--file-in", file_in});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("Downloading the CRAN manifest used to resolve CRAN dependencies\n"));
  // seurat gives way to limma and its dependencies; expData brings shared.
  EXPECT_THAT(outcome.out, HasSubstr("Resolved 4 packages (requested packages and their dependencies).\n"));
  EXPECT_THAT(outcome.out,
              HasSubstr(fmt::format("CRAN packages needed by this set (download them with `get cran`):\n"
                                    "  Rcpp\n"
                                    "Tip: add `--for-bioconductor 3.19 {}` to a CRAN requirements file "
                                    "to include them.\n",
                                    file_in)));
  const std::string rsf = (dest_ / fakesync::BiocSnapshotPath(tree_, tree_.versions[2])).string();
  // Only the Bioconductor side of the subset file is read here, without a CRAN reader.
  auto subset = rsfgraph::BiocSource{}.BuildRepoGraphFromFile(rsf);
  ASSERT_OK(subset);
  EXPECT_THAT((*subset)->PackageCount(1), IsOkAndHolds(4u));  // expData, shared, limma, BiocGenerics
  // The sidecar is rewritten to the hash of the subset file, not left as the published one.
  EXPECT_EQ(ReadFile(rsf + ".sha256.txt"), Sha256Hex(ReadFile(rsf)));
  // The side file records the requirements with the --for-cran line replaced by the lines of the
  // file it names.
  EXPECT_EQ(ReadFile(rsf + ".requirements.txt"),
            "expData\n# expanded from --for-cran cran.txt\nseurat\nRcpp\n");
  // A successful narrowed run keeps no copy of the published snapshot file.
  EXPECT_FALSE(fs::exists(rsf + ".original"));
  // org.Hs and rnaseqWF are outside the closure, so neither the annotation nor the workflows
  // directory appears.
  EXPECT_THAT(FilesBelow(root_ / "3.19"),
              ElementsAre("bioc/data/BiocGenerics_20240501.json", "bioc/data/BiocGenerics_20240601.json",
                          "bioc/data/limma_20240501.json", "bioc/data/limma_20240601.json",
                          "bioc/data/shared_20240501_736861726564.json",
                          "bioc/data/shared_20240601_736861726564.json", "checkpoints.json",
                          "data/experiment/data/expData_20240601.json",
                          "data/experiment/data/shared_20240501_736861726564.json",
                          "data/experiment/data/shared_20240601_736861726564.json"));
  // Only the release was mirrored.
  EXPECT_FALSE(fs::exists(root_ / "3.20"));
  // The borrowed CRAN data lives below bioc/ash-cran, never in a CRAN tree.
  EXPECT_EQ(ReadFile(dest_ / "bioc/ash-cran" / (std::string(kCRANCheckpoint) + ".rsf")),
            fakesync::CRANSnapshotFile(cran_));
  EXPECT_TRUE(fs::exists(dest_ / "bioc/ash-cran/2024.06/checkpoints.json"));
  EXPECT_FALSE(fs::exists(dest_ / "manifest"));
  EXPECT_TRUE(fs::exists(dest_ / "offline_bioc.json"));

  // The same selection again reuses the verified copy; a new CRAN checkpoint
  // changes the snapshot file's key, so it is fetched again.
  service_.ClearLog();
  const testsupport::Outcome rerun = getBioc({"--versions", "release", "--file-in", file_in});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_THAT(
      rerun.out,
      HasSubstr(fmt::format("Reusing the verified local CRAN manifest {}.rsf to resolve CRAN dependencies.\n",
                            kCRANCheckpoint)));
  EXPECT_EQ(service_.Count("GET", fmt::format("/manifest/v4/2024.06/rsf/{}.rsf", kCRANCheckpoint)), 0);
}

TEST_F(BiocTest, VersionWithoutTheRequestedPackagesIsOmittedAndRemoved) {
  // limma exists in 3.19 and 3.20 but not in 3.18, whose only package is BiocGenerics.
  const std::string file_in = requirements("bioc.txt", "limma\n");
  const testsupport::Outcome outcome = getBioc({"--file-in", file_in});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out,
              HasSubstr("Bioconductor 3.18: none of the requested packages are available in this "
                        "version; it will not be included.\n"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("Warning: could not")));
  EXPECT_FALSE(fs::exists(root_ / "3.18"));
  // No snapshot file of 3.18 is left under the manifest's rsf directory either.
  EXPECT_THAT(FilesBelow(root_ / "rsf"), Not(Contains(HasSubstr("3.18."))));
  EXPECT_TRUE(fs::exists(root_ / "3.20/bioc/data/limma_20240801.json"));
  EXPECT_TRUE(fs::exists(root_ / "3.19/bioc/data/limma_20240601.json"));
  EXPECT_TRUE(fs::exists(dest_ / "offline_bioc.json"));
}

TEST_F(BiocTest, RequirementsThatSelectNothingOrNoVersionAreWarnedOf) {
  // One file selects nothing at all; the other names a package whose pinned version matches no
  // snapshot, which still downloads every version of it.
  const struct {
    std::string text;
    std::string warning;  // with {} for the file's path
  } cases[] = {
      {"# nothing yet\n", "Warning: no packages found in {}; no packages will be downloaded.\n"},
      {"limma==9.9.9\n",
       "Warning: requested package \"limma\" has no version matching ==9.9.9 in any snapshot. Version "
       "requirements do not narrow an R download: every version of it will be downloaded.\n"},
  };
  for (const auto& c : cases) {
    const std::string file_in = requirements("bioc.txt", c.text);
    const testsupport::Outcome outcome = getBioc({"--versions", "3.19", "--file-in", file_in});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The warning is a runtime format string; the second case has no placeholder, and fmt leaves
    // the extra argument unused.
    EXPECT_THAT(outcome.out, HasSubstr(fmt::format(fmt::runtime(c.warning), file_in))) << c.text;
  }
}

TEST_F(BiocTest, CRANMirrorInTheDestinationIsReusedAndLeftAsItWas) {
  // A full `get cran` into the same destination comes first, so the Bioconductor run finds a
  // complete CRAN mirror there.
  const testsupport::Outcome cran =
      testing::RunProgram({"get", "cran", "--destination", dest_.string(), "--zelv-version", "2026.11.0",
                           "--base-url", service_.BaseURL()},
                          tmp_);
  ASSERT_EQ(cran.status, 0) << cran.err;
  // Snapshots of the CRAN manifest tree and source tree before the Bioconductor run, compared
  // after it.
  const auto manifest_before = Contents(dest_ / "manifest");
  const auto sources_before = Contents(dest_ / "v4");
  ASSERT_FALSE(manifest_before.empty());

  // Binaries need the CRAN snapshot file too: the mirror's verified copy serves.
  const std::string file_in = requirements("bioc.txt", "--for-cran cran.txt\n");
  requirements("cran.txt", "seurat\n");
  service_.ClearLog();
  const testsupport::Outcome outcome = getBioc({"--versions", "3.19", "--file-in", file_in});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(
      outcome.out,
      HasSubstr(fmt::format("Reusing the verified local CRAN manifest {}.rsf to resolve CRAN dependencies.\n",
                            kCRANCheckpoint)));
  EXPECT_EQ(service_.Count("GET", fmt::format("/manifest/v4/2024.06/rsf/{}.rsf", kCRANCheckpoint)), 0);
  // ash-cran gets only the checkpoint index, the version file and a sidecar, with no copy of the
  // snapshot file itself, since the mirror's verified copy is used.
  EXPECT_THAT(FilesBelow(dest_ / "bioc/ash-cran"),
              ElementsAre("2024.06/checkpoints.json", fmt::format("{}.rsf.sha256.txt", kCRANCheckpoint),
                          "version.txt"));
  // The CRAN mirror is byte for byte as get cran left it, and still valid.
  EXPECT_EQ(Contents(dest_ / "manifest"), manifest_before);
  EXPECT_EQ(Contents(dest_ / "v4"), sources_before);
  // The CRAN mirror must still pass its own validation after the Bioconductor run.
  const testsupport::Outcome validated = testing::RunValidate("cran", dest_, tmp_, {"--packages"});
  EXPECT_EQ(validated.status, 0) << validated.err;
  EXPECT_THAT(validated.out, HasSubstr("Found all expected packages"));
}

TEST_F(BiocTest, CRANSnapshotFileThatDoesNotMatchItsChecksumIsRefused) {
  const std::string served = fakesync::CRANSnapshotPath(cran_);
  // Only the snapshot file is replaced; its published sidecar still describes the real bytes, so
  // the check must fail.
  service_.Put(served, "tampered");
  requirements("cran.txt", "seurat\n");
  const testsupport::Outcome outcome =
      getBioc({"--versions", "3.19", "--file-in", requirements("bioc.txt", "--for-cran cran.txt\n")});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err,
              HasSubstr(fmt::format(
                  "the downloaded CRAN manifest {}.rsf does not match its published sha256 checksum; "
                  "refusing to resolve CRAN dependencies from unverified data",
                  kCRANCheckpoint)));
  // The refused file stays where it was downloaded, but no 3.19 tree and no offline record are
  // made.
  EXPECT_EQ(ReadFile(dest_ / "bioc/ash-cran" / (std::string(kCRANCheckpoint) + ".rsf")), "tampered");
  EXPECT_FALSE(fs::exists(root_ / "3.19"));
  EXPECT_FALSE(fs::exists(dest_ / "offline_bioc.json"));
}

TEST_F(BiocTest, BinariesOfThePinnedRVersionWithANoticePerVersionLeftOut) {
  // The build of the current limma for R 4.4 on jammy, as the combined graph names it.
  const fs::path bioc_rsf = served_.path() / fakesync::BiocSnapshotPath(tree_, tree_.versions[2]);
  auto reader =
      rsfgraph::newCRANSnapshotReader((served_.path() / fakesync::CRANSnapshotPath(cran_)).string());
  ASSERT_OK(reader);
  auto graph = rsfgraph::BiocSource{.cranReader = reader->get()}.BuildRepoGraphFromFile(bioc_rsf);
  ASSERT_OK(graph);
  // Both pins take their source at the latest snapshot; they are handed to Package and
  // CalculateAsh alike.
  const std::vector<graph::SourceSnapshot> pins = {{(*graph)->Sources().at(1), graph::kLatestSnapshot, 1},
                                                   {(*graph)->Sources().at(2), graph::kLatestSnapshot, 2}};
  const util::Version r44 = util::ParseNewVersion("4.4").value();
  const std::string limma =
      (*graph)->CalculateAsh(r44, (*graph)->Package(r44, "limma", pins).value(), pins).value();
  // The binary index for R 4.4 on jammy lists only limma, so exactly one binary can be found.
  service_.Put("bindex/manifest-4.4-jammy-v3.json",
               fmt::format(R"({{"bindex_v2":{{"{}":"e"}},"version":3}})", limma));
  service_.Put(fmt::format("bin/4.4-jammy/{}.tar.gz", limma), "limma binary");
  // The built-in catalogue is served as the live distributions file, so the run's live catalogue
  // accepts jammy, x86_64 and R 4.4.
  const auto catalogue = std::dynamic_pointer_cast<const distros::DefaultDistroList>(Catalogue());
  ASSERT_NE(catalogue, nullptr);
  service_.Put("distros/v2/distros.json", catalogue->MarshalJSON());

  // devel 3.20 pins R 4.5 and the release 3.19 pins R 4.4, so only the release's binaries match
  // the requested 4.4.
  const testsupport::Outcome outcome =
      getBioc({"--versions", "devel,release", "--include-binaries", "--distributions", "jammy",
               "--architectures", "x86_64", "--r-versions", "4.4"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out,
              HasSubstr("Bioconductor 3.20 pins R 4.5, which is not among the requested R versions "
                        "(4.4); skipping its binaries.\n"));
  EXPECT_THAT(outcome.out, HasSubstr("Downloading 1 Bioconductor 3.19 binaries for R 4.4.\n"));
  EXPECT_THAT(FilesBelow(dest_ / "bin"), ElementsAre(fmt::format("4.4-jammy/{}.tar.gz", limma)));
  EXPECT_EQ(ReadFile(dest_ / fmt::format("bin/4.4-jammy/{}.tar.gz", limma)), "limma binary");

  // No pinned R version among the requested ones: sources only, and no CRAN data.
  fs::remove_all(dest_);
  // R 4.1 matches no pinned version, so the run must fall back to sources and fetch no CRAN data.
  const testsupport::Outcome none = getBioc(
      {"--versions", "release", "--include-binaries", "--distributions", "jammy", "--r-versions", "4.1"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_THAT(none.out,
              HasSubstr("Bioconductor 3.19 pins R 4.4, which is not among the requested R versions (4.1); "
                        "skipping its binaries.\n"
                        "No Bioconductor binaries match the requested R versions; downloading sources "
                        "only.\n"));
  EXPECT_FALSE(fs::exists(dest_ / "bioc/ash-cran"));
  EXPECT_FALSE(fs::exists(dest_ / "bin"));
}

TEST_F(BiocTest, SnapshotFileThatDoesNotMatchItsSidecarFailsWithThatCause) {
  const std::string served = fakesync::BiocSnapshotPath(tree_, tree_.versions[2]);
  const struct {
    std::string name;
    std::function<void()> damage;
  } cases[] = {
      {"other bytes", [&] { service_.Put(served, "not the snapshot file"); }},
      {"cut short", [&] { service_.Inject("/" + served, {{.body = fakesync::BodyFault::kHalf}}); }},
  };
  for (const auto& c : cases) {
    // Each case starts clean: SetUp republishes the tree, undoing the earlier Put, faults are
    // cleared and the destination is removed.
    SetUp();
    service_.ClearFaults();
    fs::remove_all(dest_);
    c.damage();
    const testsupport::Outcome outcome = getBioc({"--versions", "release", "--retries", "1"});
    EXPECT_EQ(outcome.status, 1) << c.name;
    // The error names the release's newest snapshot file, here built from the last entry of its
    // snapshot list.
    EXPECT_THAT(outcome.err, AllOf(HasSubstr(fmt::format("Error: downloaded 3.19.{}.rsf does not match its "
                                                         "published sha256 checksum",
                                                         tree_.versions[2].snapshots.back())),
                                   Not(HasSubstr("No such file or directory"))))
        << c.name;
    // The damaged file must not be left at its final path.
    EXPECT_FALSE(fs::exists(dest_ / served)) << c.name;
    EXPECT_FALSE(fs::exists(dest_ / "offline_bioc.json")) << c.name;
  }
}

TEST_F(BiocTest, StartingSnapshotBoundsTheDetailsOfAWindowedRun) {
  // limma 3.1 is current only at 2024-06-01: inside the window, before the start.
  fakesync::BiocVersionTree& release = tree_.versions[2];
  // A third snapshot with limma 3.2 is added and the tree published again, so 3.1 is current only
  // at 2024-06-01, inside the --since window but before --starting-snapshot.
  release.snapshots.push_back("20240701");
  fakesync::CRANPackage& limma = release.packages[1].package;
  limma.versions.push_back({.version = "3.2", .published = "20240701", .imports = {"BiocGenerics"}});
  fakesync::PublishBioc(service_, tree_);
  const testsupport::Outcome outcome =
      getBioc({"--versions", "release", "--since", "2024-06-01", "--starting-snapshot", "2024-07-01"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Only details of the starting snapshot onward are fetched, so every details file carries its
  // date.
  for (const std::string& file : FilesBelow(root_ / "3.19")) {
    if (file != "checkpoints.json") {
      EXPECT_THAT(file, HasSubstr("_20240701"));
    }
  }
  EXPECT_TRUE(fs::exists(root_ / "3.19/bioc/data/limma_20240701.json"));
  // Every version the window keeps has its source, though only the newest
  // details name limma 3.1, as archived; the one before the window goes.
  const auto gets = [&](std::size_t version) {
    return service_.Count("GET", "/" + fakesync::BiocSourcePath(tree_, limma, limma.versions[version]));
  };
  EXPECT_EQ(gets(0), 0);
  EXPECT_EQ(gets(1), 1);
  EXPECT_EQ(gets(2), 1);
}

TEST_F(BiocTest, WindowRerunFetchesTheSnapshotFileOnlyWhenTheWindowMoves) {
  const std::string served = "/" + fakesync::BiocSnapshotPath(tree_, tree_.versions[2]);
  // The first run sets up the windowed snapshot file that the reruns find.
  ASSERT_EQ(getBioc({"--versions", "release", "--since", "2024-06-01"}).status, 0);
  const struct {
    std::string since;
    int gets;
  } reruns[] = {{"2024-06-01", 0}, {"2024-05-01", 1}};
  for (const auto& rerun : reruns) {
    service_.ClearLog();
    const testsupport::Outcome outcome = getBioc({"--versions", "release", "--since", rerun.since});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(service_.Count("GET", served), rerun.gets) << rerun.since;
    EXPECT_EQ(service_.Count("GET", served + ".sha256.txt"), rerun.gets) << rerun.since;
    // The leading slash is stripped to make the served path relative to the destination; after
    // each run the local sidecar must match the local subset file.
    const std::string rsf = ReadFile(dest_ / served.substr(1));
    EXPECT_EQ(ReadFile(dest_ / (served.substr(1) + ".sha256.txt")), Sha256Hex(rsf)) << rerun.since;
  }
}

TEST_F(BiocTest, FlagAndVersionChecks) {
  // --include-binaries with no --distributions is refused before any download.
  const testsupport::Outcome binaries = getBioc({"--include-binaries"});
  EXPECT_EQ(binaries.status, 1);
  EXPECT_THAT(
      binaries.err,
      HasSubstr(
          "Please specify one or more distributions to download binaries using the --distributions flag"));
  // The requirements file is read whole before anything is fetched; its errors name the line.
  const std::string cran = requirements("cran.txt", "seurat\nRcpp (1.0)\n");
  const testsupport::Outcome bad_line =
      getBioc({"--file-in", requirements("bioc.txt", "limma\n--for-cran cran.txt\n")});
  EXPECT_EQ(bad_line.status, 1);
  EXPECT_THAT(bad_line.err,
              HasSubstr(fmt::format("in a --for-cran file: Unable to parse requirements file. The "
                                    "following errors occurred:\n- {}:2: unable to parse "
                                    "requirements line 'Rcpp (1.0)'",
                                    cran)));
  // The bad requirements file stops the run before any request and before the destination is made.
  EXPECT_THAT(service_.Log(), IsEmpty());
  EXPECT_FALSE(fs::exists(dest_));

  // A server version older than every supported one is not refused.
  zelv_version_ = "2020.01.0";
  // The run under the older version is given a v1 distributions file to read.
  service_.Put("distros/v1/distros.json", R"({"All":[]})");
  // 9.9 is not a published version; the version list has already been stored by then, but no
  // version directory is made.
  const testsupport::Outcome unknown = getBioc({"--versions", "release,9.9"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("Invalid version 9.9"));
  EXPECT_TRUE(fs::exists(root_ / "bioconductor.json"));
  EXPECT_FALSE(fs::exists(root_ / "3.19"));
}

TEST_F(BiocTest, ServerErrorsAndHostileNamesFailTheRunWithoutAnOfflineRecord) {
  // A source the service fails (not a missing one) fails the run after its batch.
  const auto& release = tree_.versions[2];
  // The first release of BiocGenerics in 3.19, which the service answers with a 500.
  const std::string source = "/" + fakesync::BiocSourcePath(tree_, release.packages[0].package,
                                                            release.packages[0].package.versions[0]);
  service_.Inject(source, {{.status = 500}});
  const testsupport::Outcome failed = getBioc({"--versions", "release", "--retries", "1"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, AllOf(HasSubstr("package downloads failed: "), HasSubstr("bad status code: 500")));
  EXPECT_FALSE(fs::exists(dest_ / "offline_bioc.json"));
  // Faults are cleared so that the second part fails only through the version list.
  service_.ClearFaults();

  // A version text that would leave the manifest's tree is refused before any directory is made.
  service_.Put(fakesync::BiocManifestPath(tree_) + "/bioconductor.json",
               R"([{"version":"../../x","release":true}])");
  const testsupport::Outcome hostile = getBioc({"--versions", "release"});
  EXPECT_EQ(hostile.status, 1);
  EXPECT_THAT(hostile.err, HasSubstr(R"(unsafe path component "../../x" in bioconductor.json)"));
  EXPECT_FALSE(fs::exists(dest_ / "bioc/manifest/x"));
  EXPECT_FALSE(fs::exists(dest_ / "bioc/x"));
}

}  // namespace
}  // namespace cmd
