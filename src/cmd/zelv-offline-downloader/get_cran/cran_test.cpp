/*
 * Runs the whole program against a fake sync service that serves a small CRAN tree, then checks
 * what lands in the destination, what is printed and which requests the service logged. The
 * CRANTest fixture publishes shared data and the tree in SetUp, and getCRAN adds the destination,
 * version and base-URL flags ahead of any per-test flags, so each test only names what it varies.
 * A test that edits tree_ must call PublishCRAN again, because SetUp already served the unedited
 * tree. Reruns clear the service log between runs, so each Count applies to the latest run only.
 * Binary tests also publish a distro catalogue before running.
 */
#include "cmd/zelv-offline-downloader/get_cran/cran.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"
#include "cmd/zelv-offline-downloader/testing/faults.hpp"
#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "cmd/zelv-offline-downloader/testing/tree_files.hpp"
#include "core/testing/matchers.hpp"
#include "graph/repo_graph.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "testsupport/fakesync/cran_tree.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using fakesync::CRANPackage;
using fakesync::Sha256Hex;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FilesBelow;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::kDistrosLines;
using testing::kVulnsLines;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The major version the fake publishes, which appears in served and local paths such as
// manifest/v4/2024.06.
constexpr char kMajor[] = "2024.06";
// The newest of the three snapshots; the mirror keeps its single snapshot file as
// rsf/20240301.rsf.
constexpr char kCheckpoint[] = "20240301";

// The program against a fake sync service that publishes a small CRAN mirror
// of three checkpoints: alpha gains a version, beta stays, Gamma and gamma
// differ only in case, and gone is removed at the newest checkpoint.
class CRANTest : public ::testing::Test {
 protected:
  // HostileNamesFromTheServiceAreRefused calls SetUp once per case, so SetUp must republish over
  // earlier Put overrides; create_directories accepts a tmp directory that already exists.
  void SetUp() override {
    fakesync::PublishSharedData(service_);
    fakesync::PublishCRAN(service_, tree_);
    fs::create_directories(tmp_);
  }

  // The base URL ends in "//", yet the request-log checks below expect single-slash paths such as
  // /distros/v2/distros.json, so every test also covers how the program joins paths onto the base.
  testsupport::Outcome getCRAN(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"get",          "cran",           "--destination",
                                     dest_.string(), "--zelv-version", "2026.11.0",
                                     "--base-url",   service_.BaseURL() + "//"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Returns the exit status and captured output; tests print err on failure so a broken run
    // shows its message.
    return testing::RunProgram(std::move(args), tmp_);
  }

  // The request log as "METHOD /path" texts.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    // Entries keep the order the service received them, which
    // FullMirrorHoldsEveryDetailsFileAndSource relies on when it checks the first three requests.
    for (const fakesync::Request& request : service_.Log()) lines.push_back(request.method + " " + request.path);
    return lines;
  }

  // The served path of a source, with a leading "/".
  std::string sourcePath(std::string_view name, std::string_view version) const {
    // The name match is exact and case-sensitive, so "Gamma" and "gamma" resolve to different
    // sources.
    for (const CRANPackage& package : tree_.packages) {
      if (package.name != name) continue;
      for (const fakesync::CRANVersion& release : package.versions) {
        // The leading "/" matches logged request paths; callers strip it with substr(1) to join
        // the same path onto dest_ or served_.
        if (release.version == version) return fmt::format("/{}", fakesync::CRANSourcePath(tree_, package, release));
      }
    }
    // A nonfatal failure plus an empty path makes the caller's own check fail visibly instead of
    // crashing the test.
    ADD_FAILURE() << "no source " << name << " " << version;
    return {};
  }

  // Every source of the tree, served path relative to v4/<major>/packages.
  std::vector<std::string> allSources() const { return FilesBelow(served_.path() / "v4" / kMajor / "packages"); }

  // Worked count: each package has a details file for every snapshot from its first release until
  // removal. That gives alpha 3, beta 3, Gamma 2, gamma 1 and gone 2 (removed at 20240301), which
  // is 11, as kDetails lists. The six versions give six sources.
  fakesync::CRANTree tree_{
      .major = kMajor,
      .snapshots = {"20240101", "20240201", kCheckpoint},
      .packages = {{.name = "alpha",
                    .versions = {{.version = "1.0", .published = "20240101"},
                                 {.version = "1.1", .published = "20240201", .imports = {"beta"}}}},
                   {.name = "beta", .versions = {{.version = "2.0", .published = "20240101"}}},
                   {.name = "Gamma", .versions = {{.version = "0.1", .published = "20240201"}}},
                   {.name = "gamma", .versions = {{.version = "0.2", .published = kCheckpoint}}},
                   {.name = "gone", .versions = {{.version = "1.0", .published = "20240101"}}, .removed = kCheckpoint}},
  };
  // The directory the fake serves from; tests delete files here to make the service answer 404.
  TempDir served_;
  TempDir work_;
  // dest_ and tmp_ both live under work_, so FilesBelow(work_.path()) sees everything the program
  // wrote.
  const fs::path dest_ = work_.path() / "dest";
  const fs::path tmp_ = work_.path() / "tmp";
  // Local home of the details files (data/) and the snapshot file with its sidecars (rsf/).
  const fs::path manifest_ = dest_ / "manifest/v4" / kMajor;
  // Declared after served_ so that served_ already exists when this member is built; members are
  // initialised in declaration order.
  fakesync::Service service_{served_.path()};
};

// The snapshot-details files a full mirror of the tree holds.
const std::vector<std::string> kDetails = {
    "Gamma_20240201_47616d6d61.json", "Gamma_20240301_47616d6d61.json", "alpha_20240101.json",
    "alpha_20240201.json",            "alpha_20240301.json",            "beta_20240101.json",
    "beta_20240201.json",             "beta_20240301.json",             "gamma_20240301_67616d6d61.json",
    "gone_20240101.json",             "gone_20240201.json"};

TEST_F(CRANTest, FullMirrorHoldsEveryDetailsFileAndSource) {
  const testsupport::Outcome outcome = getCRAN();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The whole output is compared, so the phase lines must appear exactly once each and in this
  // order, between the shared distros and vulns lines.
  EXPECT_EQ(outcome.out, std::string(kDistrosLines) +
                             "Downloading checkpoint index\n"
                             "Checkpoint index downloads complete\n"
                             "Downloading checkpoint\n"
                             "Checkpoint downloads complete\n"
                             "Downloading snapshot json files\n"
                             "Snapshot json files downloads complete\n"
                             "Building list of packages to download\n"
                             "Downloading package files for snapshot\n"
                             "Package downloads complete\n"
                             "Downloading system requirement files\n"
                             "System requirements downloads complete\n" +
                             kVulnsLines);
  // The comparison is exact and ordered, so the listing must match kDetails as written, with the
  // uppercase Gamma names sorting first.
  EXPECT_EQ(FilesBelow(manifest_ / "data"), kDetails);
  // The case collision keeps both files apart, each with its own content.
  EXPECT_THAT(ReadFile(manifest_ / "data/Gamma_20240201_47616d6d61.json"), HasSubstr(R"("name":"Gamma")"));
  EXPECT_THAT(ReadFile(manifest_ / "data/gamma_20240301_67616d6d61.json"), HasSubstr(R"("name":"gamma")"));
  // The details file is requested once under its plain published name; only the local copy carries
  // the extra suffix.
  EXPECT_EQ(service_.Count("GET", "/manifest/v4/2024.06/data/Gamma_20240201.json"), 1);
  // Every source once, named by its digest; the snapshot file as published.
  EXPECT_EQ(FilesBelow(dest_ / "v4" / kMajor / "packages"), allSources());
  // Six is one per version: alpha 1.0 and 1.1, beta 2.0, Gamma 0.1, gamma 0.2 and gone 1.0. The
  // removed package's source is still mirrored.
  EXPECT_EQ(allSources().size(), 6u);
  // alpha 1.0 is named by several snapshots' details, yet its source is fetched only once.
  EXPECT_EQ(service_.Count("GET", sourcePath("alpha", "1.0")), 1);
  const std::string rsf = fmt::format("rsf/{}.rsf", kCheckpoint);
  EXPECT_EQ(ReadFile(manifest_ / rsf), fakesync::CRANSnapshotFile(tree_));
  // The sidecar holds the hex sha256 of the published snapshot bytes.
  EXPECT_EQ(ReadFile(manifest_ / (rsf + ".sha256.txt")), Sha256Hex(fakesync::CRANSnapshotFile(tree_)));
  EXPECT_THAT(FilesBelow(manifest_ / "rsf"), ElementsAre(kCheckpoint + std::string(".rsf"),
                                                           kCheckpoint + std::string(".rsf.sha256.txt")));
  // The major version is stored with a trailing newline.
  EXPECT_EQ(ReadFile(dest_ / "manifest/v4/version.txt"), std::string(kMajor) + "\n");
  EXPECT_EQ(ReadFile(dest_ / "sysreqs/v1/latest.tar.gz"), "sysreqs bundle");
  EXPECT_EQ(ReadFile(dest_ / "vulns/v1/cran/vulns.json"), "[]");
  const std::string offline = ReadFile(dest_ / "offline_cran.json");
  EXPECT_THAT(offline, HasSubstr(R"("manifest_version":"v4/2024.06")"));
  EXPECT_THAT(offline, HasSubstr(R"("manifest_type":"cran")"));
  // The documents come first, in order, each once.
  const std::vector<std::string> log = requests();
  // Guards the slice below, which reads the first three entries.
  ASSERT_GE(log.size(), 5u);
  EXPECT_THAT(std::vector(log.begin(), log.begin() + 3),
              ElementsAre("GET /distros/v2/distros.json", "GET /manifest/v4/version.txt",
                          "GET /manifest/v4/2024.06/checkpoints.json"));
}

// Runs twice on an unchanged service, so the second run's log shows only what the program asks
// again.
TEST_F(CRANTest, RerunOnlyAsksWhatIsCurrent) {
  ASSERT_EQ(getCRAN().status, 0);
  service_.ClearLog();
  const testsupport::Outcome outcome = getCRAN();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Documents and sidecars are fetched again; everything else is only asked for its size.
  for (const fakesync::Request& request : service_.Log()) {
    // Paths that count as documents or sidecars; any other request in the rerun must be a HEAD.
    const bool refetched = request.path.ends_with("version.txt") || request.path.ends_with("checkpoints.json") ||
                           request.path.ends_with(".sha256.txt") || request.path.starts_with("/distros/") ||
                           request.path.starts_with("/sysreqs/") || request.path.starts_with("/vulns/");
    if (!refetched) {
      EXPECT_EQ(request.method, "HEAD") << request.path;
    }
  }
  EXPECT_EQ(service_.Count("HEAD", "/manifest/v4/2024.06/data/alpha_20240101.json"), 1);
  // The snapshot file is not fetched again; only its sidecar is, as the refetched list allows.
  EXPECT_EQ(service_.Count("GET", "/manifest/v4/2024.06/rsf/20240301.rsf"), 0);
  EXPECT_EQ(FilesBelow(manifest_ / "data"), kDetails);
  // Sources are named by their digest: one in place of the size its listing
  // gives is not asked about, a missing one or one cut short since it landed
  // is fetched again, with the cache or without.
  EXPECT_EQ(service_.Count("HEAD", sourcePath("alpha", "1.1")), 0);
  // One source is deleted and another is cut to half its length, so the next run must notice both
  // kinds of damage.
  fs::remove(dest_ / sourcePath("alpha", "1.1").substr(1));
  const fs::path beta = dest_ / sourcePath("beta", "2.0").substr(1);
  const std::string whole = ReadFile(beta);
  WriteFile(beta, whole.substr(0, whole.size() / 2));
  service_.ClearLog();
  ASSERT_EQ(getCRAN().status, 0);
  EXPECT_EQ(service_.Count("GET", sourcePath("alpha", "1.1")), 1);
  EXPECT_EQ(service_.Count("GET", sourcePath("beta", "2.0")), 1);
  // The truncated file is replaced whole, not appended to.
  EXPECT_EQ(ReadFile(beta), whole);
  // The untouched sibling source is left alone while the damaged ones are repaired.
  EXPECT_EQ(service_.Count("HEAD", sourcePath("alpha", "1.0")), 0);
  EXPECT_EQ(service_.Count("GET", sourcePath("alpha", "1.0")), 0);
  service_.ClearLog();
  // With the cache off, present sources are still not downloaded again; the loop checks every
  // served source path.
  ASSERT_EQ(getCRAN({"--cache=false"}).status, 0);
  for (const std::string& source : allSources()) {
    EXPECT_EQ(service_.Count("GET", "/v4/2024.06/packages/" + source), 0) << source;
  }
}

TEST_F(CRANTest, RerunDoesNotAskAboutAPresentSourceOfNoListedSize) {
  // Marks the listing of beta 2.0 as giving no size; the tree must be republished for the change
  // to be served.
  tree_.packages[1].versions[0].unsized = true;  // beta 2.0
  fakesync::PublishCRAN(service_, tree_);
  ASSERT_EQ(getCRAN().status, 0);
  service_.ClearLog();
  ASSERT_EQ(getCRAN().status, 0);
  // Without a listed size, a present file counts as current: the rerun sends neither a HEAD nor a
  // GET.
  EXPECT_EQ(service_.Count("HEAD", sourcePath("beta", "2.0")), 0);
  EXPECT_EQ(service_.Count("GET", sourcePath("beta", "2.0")), 0);
  fs::remove(dest_ / sourcePath("beta", "2.0").substr(1));
  // Once the file is gone, the source is fetched again even though no size is listed.
  ASSERT_EQ(getCRAN().status, 0);
  EXPECT_EQ(service_.Count("GET", sourcePath("beta", "2.0")), 1);
}

TEST_F(CRANTest, HostileServiceNeverLeavesADamagedSource) {
  // Local and served roots share the relative names that allSources returns. The callback lets the
  // helper rerun the program with its own extra flags.
  testing::ExpectHostileBodiesNeverLand(
      service_,
      {.local = dest_ / "v4" / kMajor / "packages", .served = "v4/2024.06/packages", .names = allSources()},
      [&](std::vector<std::string> extra) { return getCRAN(std::move(extra)); });
}

TEST_F(CRANTest, LocalWriteFailuresEndTheRunAtOnce) {
  // The argument list is spelled out because the helper takes the whole command line; it runs
  // quiet and with a plain base URL.
  testing::ExpectLocalWriteFailuresEndTheRunAtOnce(
      service_, dest_,
      {"get", "cran", "--destination", dest_.string(), "--zelv-version", "2026.11.0", "--base-url",
       service_.BaseURL(), "-q"},
      tmp_);
}

TEST_F(CRANTest, QuietRunPrintsOnlyTheSharedDownloads) {
  const testsupport::Outcome outcome = getCRAN({"-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Quiet mode drops every phase line but still prints the shared distros and vulns lines.
  EXPECT_EQ(outcome.out, std::string(kDistrosLines) + kVulnsLines);
}

TEST_F(CRANTest, MissingSourceIsSkippedButAServerErrorFailsTheRun) {
  // Deleting the served file makes the service answer 404 for that one source.
  fs::remove(served_.path() / sourcePath("beta", "2.0").substr(1));
  testsupport::Outcome outcome = getCRAN();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // A 404 is reported and skipped; the run still succeeds and writes its final files.
  EXPECT_THAT(outcome.out, HasSubstr("Package downloads complete with some errors (missing files skipped): "
                                     "not found (404) when getting "));
  EXPECT_TRUE(fs::exists(dest_ / "offline_cran.json"));
  EXPECT_TRUE(fs::exists(dest_ / "vulns/v1/cran/vulns.json"));

  // The destination is cleared first so the existence checks below reflect only the failing run.
  fs::remove_all(dest_);
  // A 500 with one retry is fatal. The error names the status and the source path, and neither
  // offline_cran.json nor the sysreqs bundle is written, since those steps come after the package
  // downloads.
  service_.Inject(sourcePath("alpha", "1.0"), {{.status = 500}});
  outcome = getCRAN({"--retries", "1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, AllOf(HasSubstr("Error: package downloads failed: "), HasSubstr("bad status code: 500"),
                                 HasSubstr(sourcePath("alpha", "1.0"))));
  EXPECT_FALSE(fs::exists(dest_ / "offline_cran.json"));
  EXPECT_FALSE(fs::exists(dest_ / "sysreqs/v1/latest.tar.gz"));
}

TEST_F(CRANTest, FailedDetailsAreListedOnceInTheError) {
  service_.Inject("/manifest/v4/2024.06/data/beta_20240101.json", {{.status = 500}});
  const testsupport::Outcome outcome = getCRAN({"--retries", "1"});
  EXPECT_EQ(outcome.status, 1);
  // The failure is reported only once, on stderr after a newline, and not also as a progress line
  // on stdout.
  EXPECT_THAT(outcome.out, Not(HasSubstr("bad status code")));
  EXPECT_THAT(outcome.err,
              HasSubstr("\nError: snapshot json downloads failed: bad status code: 500 when getting "));
}

TEST_F(CRANTest, DryRunFetchesTheListingIntoATemporaryTreeAndEstimates) {
  const testsupport::Outcome outcome = getCRAN({"--dryrun"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Six matches the count of versions in the tree: a dry run plans every source and prints an
  // estimate instead of downloading.
  EXPECT_THAT(outcome.out, HasSubstr("Building list of packages to download\n"
                                     "Would download 6 package files for snapshot, an estimated "));
  EXPECT_THAT(outcome.out, Not(HasSubstr("system requirement")));
  // Nothing is written to the destination and the temporary tree is emptied again. The details are
  // still fetched, because the plan is built from them.
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_THAT(FilesBelow(tmp_), IsEmpty());
  EXPECT_EQ(service_.Count("GET", "/manifest/v4/2024.06/data/alpha_20240101.json"), 1);
  for (const fakesync::Request& request : service_.Log()) {
    // No source under /v4/ and no sysreqs bundle is requested during a dry run.
    EXPECT_FALSE(request.path.starts_with("/v4/")) << request.path;
    EXPECT_FALSE(request.path.starts_with("/sysreqs/")) << request.path;
  }
}

TEST_F(CRANTest, StartingSnapshotSkipsOlderDetails) {
  // The date 2024-02-01 selects snapshot 20240201; details from older snapshots are not requested,
  // and a warning is printed.
  const testsupport::Outcome outcome = getCRAN({"--starting-snapshot", "2024-02-01"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("Warning: Use the --starting-snapshot flag ONLY for incremental updates."));
  EXPECT_EQ(service_.Count("GET", "/manifest/v4/2024.06/data/alpha_20240101.json"), 0);
  EXPECT_THAT(FilesBelow(manifest_ / "data"), AllOf(Contains("alpha_20240201.json"), Not(Contains("alpha_20240101.json"))));
}

TEST_F(CRANTest, StartingSnapshotBoundsTheDetailsOfAWindowedRun) {
  // delta 2.0 is current only at 2024-02-01: inside the window, before the start.
  tree_.packages.push_back({.name = "delta",
                            .versions = {{.version = "1.0", .published = "20240101"},
                                         {.version = "2.0", .published = "20240201"},
                                         {.version = "3.0", .published = kCheckpoint}}});
  fakesync::PublishCRAN(service_, tree_);
  const testsupport::Outcome outcome =
      getCRAN({"--since", "2024-02-01", "--starting-snapshot", "2024-03-01"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(FilesBelow(manifest_ / "data"),
              ElementsAre("Gamma_20240301_47616d6d61.json", "alpha_20240301.json", "beta_20240301.json",
                          "delta_20240301.json", "gamma_20240301_67616d6d61.json"));
  // Every version the window keeps has its source, though only the newest
  // details name delta 2.0, as archived; those before the window go.
  EXPECT_EQ(service_.Count("GET", sourcePath("delta", "2.0")), 1);
  EXPECT_EQ(service_.Count("GET", sourcePath("delta", "3.0")), 1);
  EXPECT_EQ(service_.Count("GET", sourcePath("delta", "1.0")), 0);
  EXPECT_EQ(service_.Count("GET", sourcePath("alpha", "1.0")), 0);
  EXPECT_THAT(outcome.out, HasSubstr("Excluded 2 archived package versions outside the --since window.\n"));
}

TEST_F(CRANTest, CorruptSnapshotFileIsRefused) {
  // Replaces the snapshot body but not its sidecar, so the published checksum no longer matches.
  service_.Put(fakesync::CRANSnapshotPath(tree_), "not the published bytes");
  const testsupport::Outcome outcome = getCRAN({"--retries", "1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("does not match its published sha256 checksum"));
  // The mismatched file is not kept, and no details are fetched, so the check comes before the
  // details phase.
  EXPECT_FALSE(fs::exists(manifest_ / "rsf" / (kCheckpoint + std::string(".rsf"))));
  EXPECT_THAT(FilesBelow(manifest_ / "data"), IsEmpty());
}

TEST_F(CRANTest, HostileNamesFromTheServiceAreRefused) {
  // Each case overrides one served name with a path that climbs upward, and states which error
  // text must appear.
  const struct {
    std::string label;
    std::function<void()> publish;
    std::string error;
  } cases[] = {
      {"major version", [&] { service_.Put("manifest/v4/version.txt", "..\n"); }, R"(unsafe path component "..")"},
      {"checkpoint id",
       [&] {
         service_.Put("manifest/v4/2024.06/checkpoints.json", R"({"checkpoints":[{"id":"../../../../x"}]})");
       },
       "unsafe path component"},
      {"package name",
       [&] {
         // This case edits tree_ itself, so it must stay last; an earlier position would leak the
         // bad package into later cases.
         tree_.packages.push_back({.name = "../../../../escape", .versions = {{.version = "1", .published = "20240101"}}});
         fakesync::PublishCRAN(service_, tree_);
       },
       "../../../../escape"},
  };
  for (const auto& c : cases) {
    // Republishes the clean service data before each case overrides one piece of it.
    SetUp();
    c.publish();
    // Each case starts from an empty destination, so leftovers from a prior case cannot mask an
    // escape.
    fs::remove_all(work_.path() / "dest");
    const testsupport::Outcome outcome = getCRAN();
    EXPECT_EQ(outcome.status, 1) << c.label;
    EXPECT_THAT(outcome.err, HasSubstr(c.error)) << c.label;
    // No file named escape may appear anywhere under the work directory, and no x may appear
    // beside it.
    EXPECT_THAT(FilesBelow(work_.path()), Not(Contains(HasSubstr("escape")))) << c.label;
    EXPECT_FALSE(fs::exists(work_.path() / "x")) << c.label;
  }
}

// Each case adds one more valid flag, so the next check in order is the one that fires. For
// example, --concurrency 0 is present in the first two cases, but the missing destination and
// version are reported first.
TEST_F(CRANTest, FlagChecksRunInOrderBeforeAnythingIsMade) {
  const fs::path bad_requirements = work_.path() / "bad.txt";
  WriteFile(bad_requirements, "alpha\n--bogus\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"get", "cran", "--concurrency", "0"},
       "Please specify the download destination using the --destination flag"},
      {{"get", "cran", "--destination", "d", "--concurrency", "0"},
       "Please specify the Kavel Wendry version using the --zelv-version flag"},
      {{"get", "cran", "--destination", "d", "--zelv-version", "2026.11.0", "--concurrency", "1001"},
       "the concurrency must be 1-1000"},
      {{"get", "cran", "--destination", "d", "--zelv-version", "2026.11.0", "--retries", "16"},
       "The number of retries must be 1-15"},
      {{"get", "cran", "--destination", "d", "--zelv-version", "2026.11.0", "--skip-source"},
       "The --skip-source flag is only valid when using --include-binaries"},
      {{"get", "cran", "--destination", "d", "--zelv-version", "2026.11.0", "--starting-snapshot",
        "2024-01-01", "--file-in", "r.txt"},
       "The --starting-snapshot flag cannot be combined with --file-in."},
      {{"get", "cran", "--destination", "d", "--zelv-version", "2026.11.0", "--bioc-snapshot",
        "3.21=2025-11-12"},
       "--bioc-snapshot needs --file-in with a --for-bioconductor line"},
      {{"get", "cran", "--destination", "d", "--zelv-version", "2026.11.0", "--include-binaries"},
       "Please specify one or more versions of R using the --r-versions flag"},
      {{"get", "cran", "--destination", "d", "--zelv-version", "2026.11.0", "--starting-snapshot",
        "2024-1-1"},
       "Invalid starting snapshot date, must be of the form YYYY-MM-DD error: "},
      {{"get", "cran", "--destination", "d", "--zelv-version", "2023.01.0"},
       "Specified `--zelv-version` of 2023.01.0 is not compatible this utility"},
      // The requirements file is read whole first; its errors name the line.
      {{"get", "cran", "--destination", "unmade", "--zelv-version", "2026.11.0", "--file-in",
        bad_requirements.string()},
       fmt::format("unable to parse requirements file {}: {}:2: unknown directive: --bogus",
                   bad_requirements.string(), bad_requirements.string())},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Appended after the case flags, so the base URL never affects which check fires.
    args.insert(args.end(), {"--base-url", service_.BaseURL()});
    // Runs in work_, so relative destinations such as "d" and "unmade" resolve there.
    auto outcome = testsupport::RunProcess({.args = args, .dir = work_.path()});
    ASSERT_OK(outcome);
    EXPECT_EQ(outcome->status, 1) << c.error;
    EXPECT_THAT(outcome->err, HasSubstr("Error: " + c.error));
  }
  // Across all cases, no request reached the service and the requirements-file case created no
  // destination.
  EXPECT_THAT(requests(), IsEmpty());
  EXPECT_FALSE(fs::exists(work_.path() / "unmade"));
}

TEST_F(CRANTest, WindowNarrowsTheSnapshotFileDetailsAndSources) {
  const testsupport::Outcome outcome = getCRAN({"--since", "2024-02-01"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The window is applied after the checkpoint is fetched and before any details are requested.
  EXPECT_THAT(outcome.out, HasSubstr("Checkpoint downloads complete\n"
                                     "Applying the version history window to the package manifest...\n"
                                     "Downloading snapshot json files\n"));
  const std::string rsf = ReadFile(manifest_ / "rsf/20240301.rsf");
  // The windowed snapshot file is rewritten locally, so it differs from the published bytes and
  // its sidecar is recomputed from the local content.
  EXPECT_NE(rsf, fakesync::CRANSnapshotFile(tree_));
  EXPECT_EQ(ReadFile(manifest_ / "rsf/20240301.rsf.sha256.txt"), Sha256Hex(rsf));
  EXPECT_THAT(FilesBelow(manifest_ / "rsf"), ElementsAre("20240301.rsf", "20240301.rsf.sha256.txt"));
  // alpha 1.0 was replaced before the window: its archived entry goes, and its source is not fetched.
  EXPECT_THAT(ReadFile(manifest_ / "data/alpha_20240301.json"), Not(HasSubstr("Version: 1.0")));
  EXPECT_EQ(service_.Count("GET", sourcePath("alpha", "1.0")), 0);
  EXPECT_EQ(service_.Count("GET", sourcePath("alpha", "1.1")), 1);
  // A package with no release in the window keeps the version current at its start.
  EXPECT_EQ(service_.Count("GET", sourcePath("beta", "2.0")), 1);

  // A rerun with the same window reuses the subset and every details file.
  service_.ClearLog();
  ASSERT_EQ(getCRAN({"--since", "2024-02-01"}).status, 0);
  // A rerun with the same window neither redownloads the published file nor rebuilds a different
  // subset.
  EXPECT_EQ(service_.Count("GET", "/manifest/v4/2024.06/rsf/20240301.rsf"), 0);
  EXPECT_EQ(ReadFile(manifest_ / "rsf/20240301.rsf"), rsf);

  // A moved window fetches the published file once, with a fresh sidecar to
  // check it against.
  service_.ClearLog();
  // Moving the window forces the published file to be checked and fetched again. Its sidecar is
  // fetched last, so it matches the file that was just downloaded.
  ASSERT_EQ(getCRAN({"--since", "2024-03-01"}).status, 0);
  std::vector<std::string> snapshot_requests;
  for (const std::string& request : requests()) {
    if (request.find("/rsf/") != std::string::npos) snapshot_requests.push_back(request);
  }
  EXPECT_THAT(snapshot_requests,
              UnorderedElementsAre("HEAD /manifest/v4/2024.06/rsf/20240301.rsf",
                                   "HEAD /manifest/v4/2024.06/rsf/20240301.rsf.sha256.txt",
                                   "GET /manifest/v4/2024.06/rsf/20240301.rsf",
                                   "GET /manifest/v4/2024.06/rsf/20240301.rsf.sha256.txt"));
  // Guards the back() call below.
  ASSERT_FALSE(snapshot_requests.empty());
  EXPECT_EQ(snapshot_requests.back(), "GET /manifest/v4/2024.06/rsf/20240301.rsf.sha256.txt");
  EXPECT_EQ(ReadFile(manifest_ / "rsf/20240301.rsf.sha256.txt"),
            Sha256Hex(ReadFile(manifest_ / "rsf/20240301.rsf")));
}

TEST_F(CRANTest, PlanMirrorsTheClosureOfTheRequirements) {
  const fs::path requirements = work_.path() / "requirements.txt";
  WriteFile(requirements, "alpha\n");
  const testsupport::Outcome outcome = getCRAN({"--file-in", requirements.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Worked closure: alpha 1.1 imports beta, so one requested name resolves to two packages. They
  // have three details files each and three sources: alpha 1.0 and 1.1, and beta 2.0.
  EXPECT_THAT(outcome.out, HasSubstr("Resolving dependencies (analyzing the package graph across all snapshots)...\n"
                                     "Resolved 2 packages (requested packages and their dependencies).\n"));
  EXPECT_THAT(FilesBelow(manifest_ / "data"),
              ElementsAre("alpha_20240101.json", "alpha_20240201.json", "alpha_20240301.json", "beta_20240101.json",
                          "beta_20240201.json", "beta_20240301.json"));
  EXPECT_EQ(FilesBelow(dest_ / "v4" / kMajor / "packages").size(), 3u);
  // The requirements text is kept beside the snapshot file as its own sidecar.
  EXPECT_EQ(ReadFile(manifest_ / "rsf/20240301.rsf.requirements.txt"), "alpha\n");
  EXPECT_THAT(FilesBelow(manifest_ / "rsf"), ElementsAre("20240301.rsf", "20240301.rsf.requirements.txt",
                                                           "20240301.rsf.sha256.txt"));
}

TEST_F(CRANTest, RequirementsThatSelectNothingOrNoVersionAreWarnedOf) {
  const fs::path requirements = work_.path() / "requirements.txt";
  const struct {
    std::string text;
    std::string warning;
  } cases[] = {
      {"# nothing yet\n", fmt::format("Warning: no packages found in {}; no packages will be downloaded.\n",
                                      requirements.string())},
      {"alpha==9.9.9\n",
       "Warning: requested package \"alpha\" has no version matching ==9.9.9 in any snapshot. Version "
       "requirements do not narrow an R download: every version of it will be downloaded.\n"},
  };
  for (const auto& c : cases) {
    WriteFile(requirements, c.text);
    const testsupport::Outcome outcome = getCRAN({"--file-in", requirements.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr(c.warning)) << c.text;
  }
}

TEST_F(CRANTest, PlanWithoutAKnownNameFailsAndRestoresThePublishedFile) {
  const fs::path requirements = work_.path() / "requirements.txt";
  WriteFile(requirements, "nothere\n");
  const testsupport::Outcome outcome = getCRAN({"--file-in", requirements.string()});
  // No resolvable name fails the run. The published snapshot file and sidecar are put back, with
  // no requirements sidecar and no details.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("none of the requested packages could be resolved in any snapshot"));
  EXPECT_EQ(ReadFile(manifest_ / "rsf/20240301.rsf"), fakesync::CRANSnapshotFile(tree_));
  EXPECT_EQ(ReadFile(manifest_ / "rsf/20240301.rsf.sha256.txt"), Sha256Hex(fakesync::CRANSnapshotFile(tree_)));
  EXPECT_THAT(FilesBelow(manifest_ / "rsf"), ElementsAre("20240301.rsf", "20240301.rsf.sha256.txt"));
  EXPECT_THAT(FilesBelow(manifest_ / "data"), IsEmpty());
}

TEST_F(CRANTest, BinariesOfEveryCellInTheFullMirror) {
  // Two cells: jammy with two ASHes as .tar.gz, and win with one as .zip; binaries are served as
  // bin/<key>/<ash><extension>.
  tree_.cells = {{.key = "4.4-jammy", .ashes = {"aa11", "bb22"}}, {.key = "4.4-win", .ashes = {"cc33"}, .extension = ".zip"}};
  fakesync::PublishCRAN(service_, tree_);
  const auto catalogue = std::dynamic_pointer_cast<const distros::DefaultDistroList>(Catalogue());
  ASSERT_NE(catalogue, nullptr);
  // Publishes the catalogue so the named distributions can be matched to cells.
  service_.Put("distros/v2/distros.json", catalogue->MarshalJSON());
  const std::vector<std::string> binaries = {"--include-binaries", "--r-versions", "4.4", "--distributions",
                                             "jammy,windows", "--architectures", "x86_64", "--skip-source"};
  testsupport::Outcome outcome = getCRAN(binaries);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("Package binaries will be downloaded for:\n* R versions: 4.4\n"
                                     "* Distributions: jammy, windows\n* Architectures: x86_64\n\n"));
  // With --skip-source, all six sources are counted as skipped, and nothing lands under v4.
  EXPECT_THAT(outcome.out, HasSubstr("Skipping 6 source package files (--skip-source); binaries only.\n"));
  EXPECT_THAT(FilesBelow(dest_ / "bin"), ElementsAre("4.4-jammy/aa11.tar.gz", "4.4-jammy/bb22.tar.gz", "4.4-win/cc33.zip"));
  EXPECT_EQ(ReadFile(dest_ / "bin/4.4-win/cc33.zip"), fakesync::CRANBinary("4.4-win", "cc33"));
  EXPECT_THAT(FilesBelow(dest_ / "v4"), IsEmpty());

  // A binary the index lists but the service lacks fails the full mirror.
  fs::remove(served_.path() / "bin/4.4-jammy/bb22.tar.gz");
  fs::remove_all(dest_);
  outcome = getCRAN(binaries);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("not found (404) when getting " + service_.BaseURL() + "/bin/4.4-jammy/bb22.tar.gz"));

  // An ASH that would leave the cell's directory refuses its index.
  service_.Put("bindex/manifest-4.4-jammy-v3.json", R"({"bindex_v2":{"../../escape":"e"},"version":3})");
  outcome = getCRAN(binaries);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr(R"(unsafe path component "../../escape")"));
  EXPECT_THAT(FilesBelow(work_.path()), Not(Contains(HasSubstr("escape"))));
}

TEST_F(CRANTest, PlanFetchesTheBinariesOfItsClosureAndSkipsAMissingOne) {
  // The builds of the closure's versions for R 4.4 on jammy, as the graph of the served file names them.
  auto graph = rsfgraph::CRANSource{}.BuildRepoGraphFromFile(served_.path() / fakesync::CRANSnapshotPath(tree_));
  ASSERT_OK(graph);
  const std::vector<graph::SourceSnapshot> pins = {{(*graph)->Sources().at(1), graph::kLatestSnapshot, 1}};
  const util::Version r44 = util::ParseNewVersion("4.4").value();
  const std::string alpha11 = (*graph)->CalculateAsh(r44, (*graph)->Package(r44, "alpha", pins).value(), pins).value();
  const std::string alpha10 = (*graph)->HistoricalVersionAsh(r44, 1, "alpha", "1.0", pins).value();
  const std::string beta = (*graph)->CalculateAsh(r44, (*graph)->Package(r44, "beta", pins).value(), pins).value();
  // jammy holds the three closure builds plus one outside the closure; win holds none, so every
  // closure version lacks a win binary.
  tree_.cells = {{.key = "4.4-jammy", .ashes = {alpha10, alpha11, beta, "unrelated"}},
                 {.key = "4.4-win", .ashes = {}, .extension = ".zip"}};
  fakesync::PublishCRAN(service_, tree_);
  // The beta binary is removed from the service, so the plan will hit a 404 for it.
  fs::remove(served_.path() / fmt::format("bin/4.4-jammy/{}.tar.gz", beta));
  const auto catalogue = std::dynamic_pointer_cast<const distros::DefaultDistroList>(Catalogue());
  service_.Put("distros/v2/distros.json", catalogue->MarshalJSON());
  const fs::path requirements = work_.path() / "requirements.txt";
  WriteFile(requirements, "alpha\n");

  const testsupport::Outcome outcome =
      getCRAN({"--file-in", requirements.string(), "--include-binaries", "--r-versions", "4.4", "--distributions",
               "jammy,windows", "--architectures", "x86_64"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Three is alpha 1.0, alpha 1.1 and beta 2.0, none of which has a binary in the empty 4.4-win
  // cell.
  EXPECT_THAT(outcome.out, HasSubstr("Note: 3 package versions have no binary for 4.4-win and will be installed "
                                     "from source.\n"));
  // Unlike the full mirror, a plan run skips a missing binary with a message and still succeeds.
  EXPECT_THAT(outcome.out, HasSubstr("Binary downloads complete with some errors (missing files skipped): "
                                     "not found (404) when getting "));
  // Only the two alpha binaries land; the unrelated build is never requested, and the missing beta
  // binary leaves no file.
  EXPECT_THAT(FilesBelow(dest_ / "bin"), ::testing::UnorderedElementsAre(fmt::format("4.4-jammy/{}.tar.gz", alpha10),
                                                                        fmt::format("4.4-jammy/{}.tar.gz", alpha11)));
  EXPECT_EQ(service_.Count("GET", "/bin/4.4-jammy/unrelated.tar.gz"), 0);
  EXPECT_TRUE(fs::exists(dest_ / "offline_cran.json"));
}

}  // namespace
}  // namespace cmd
