/*
 * Runs the whole get pypi command as a separate program against a fake sync service serving a PyPI
 * mirror. Each test then checks the exit status, the printed lines, the files left under the
 * destination and the requests the service logged. The fixture publishes five projects across two
 * snapshots, the later one being the checkpoint, and getPyPI writes a requirements file and adds
 * the required flags. The tests cover: flag and requirements checks made before any request;
 * fetching and verifying the checkpoint; narrowing the snapshot file and catalogues; reuse of the
 * size cache and the last resolution on reruns; environment filtering; dry runs; and remote and
 * local failures.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/zelv-offline-downloader/testing/faults.hpp"
#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "cmd/zelv-offline-downloader/testing/tree_files.hpp"
#include "core/testing/matchers.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/fakesync/pypi_tree.hpp"
#include "testsupport/files.hpp"
#include "testsupport/testsupport.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using fakesync::PyPIProject;
using fakesync::Sha256Hex;
using testing::FilesBelow;
using testing::kDistrosLines;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The later of the two published snapshot ids. The run picks it as the checkpoint and names the
// snapshot file after it.
constexpr char kCheckpoint[] = "1717200000";
// The manifest directory for major version 7, the version SetUp passes to PublishPyPI.
constexpr char kManifest[] = "pypi/manifest/v2/7";
// The size cache the run leaves at the top of the destination, expected among its files.
constexpr char kSizeCache[] = "halvern-wy-offline-downloader-cache.fsizes.gob";

// The program against a fake sync service that publishes a PyPI mirror at
// checkpoint kCheckpoint, the distributions file and the vulnerability data.
class PyPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakesync::PublishSharedData(service_);
    // Both ids are published, so the run has to choose the checkpoint from the index rather than
    // take the only one.
    fakesync::PublishPyPI(service_, "7", {"1700000000", kCheckpoint}, projects_);
    // Made up front so that tests can check that a run left the temporary directory empty.
    fs::create_directories(tmp_);
  }

  testsupport::Outcome run(std::vector<std::string> args) { return testing::RunProgram(std::move(args), tmp_); }

  // Writes the requirements file, then runs with every required flag. Extra flags go after them,
  // so a test can add or repeat flags.
  testsupport::Outcome getPyPI(std::string_view requirements, std::vector<std::string> extra = {}) {
    WriteFile(requirements_, requirements);
    std::vector<std::string> args = {"get",          "pypi",      "--destination", dest_.string(),
                                     "--zelv-version", "2026.11.0", "--base-url",    service_.BaseURL(),
                                     "--file-in",      requirements_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(std::move(args));
  }

  fs::path rsfDir() const { return dest_ / kManifest / "rsf"; }

  // requests needs urllib3 and idna; a local build of torch carries a "+".
  std::vector<PyPIProject> projects_ = {
      {.name = "requests",
       .releases = {{.version = "2.31.0", .snapshot = "1700000000", .requires_dist = {"urllib3>=1.21"}},
                    {.version = "2.32.3", .snapshot = kCheckpoint, .requires_dist = {"urllib3>=1.21", "idna"}}}},
      {.name = "urllib3",
       .releases = {{.version = "1.26.18", .snapshot = "1700000000"},
                    {.version = "2.2.1", .snapshot = kCheckpoint, .yanked = true}}},
      {.name = "idna", .releases = {{.version = "3.7", .snapshot = kCheckpoint}}},
      {.name = "torch",
       .releases = {{.version = "2.4.0+cpu",
                     .snapshot = kCheckpoint,
                     .files = {{"torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl"},
                               {"torch-2.4.0+cpu-cp312-cp312-win_amd64.whl"}}}}},
      // Lists the same Linux wheel, with the same digest.
      {.name = "torch-cpu",
       .releases = {{.version = "2.4.0",
                     .snapshot = kCheckpoint,
                     .files = {{"torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl"}}}}},
  };

  TempDir served_;
  TempDir work_;
  const fs::path dest_ = work_.path() / "dest";
  const fs::path tmp_ = work_.path() / "tmp";
  const fs::path requirements_ = work_.path() / "requirements.txt";
  // Serves from served_, so tests can compare destination files with exactly what was published.
  fakesync::Service service_{served_.path()};
};

TEST_F(PyPITest, FlagChecksComeFirstInTheirOrder) {
  WriteFile(requirements_, "requests\n");
  const std::vector<std::string> base = {"get", "pypi"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"get",          "pypi",      "--destination", dest_.string(),
                                     "--zelv-version", "2026.11.0", "--file-in",     requirements_.string(),
                                     "--base-url",     service_.BaseURL()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // The cases follow the order of the checks. A boolean flag given a separate value is refused
  // first, before the concurrency value. Then come the missing version, destination and file-in
  // flags, each found before an out-of-range concurrency. Next are the concurrency and retry
  // ranges; the second retry case also carries a clash, showing that the range is checked first.
  // After that come --allow-unresolved without resolution (found before --starting-snapshot),
  // --starting-snapshot with --file-in, an incompatible version, and finally an unreadable
  // requirements file.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {with({"--resolve-dependencies", "false", "--concurrency", "0"}),
       "unexpected argument \"false\": write boolean flags with =, for example --resolve-dependencies=false"},
      {{"get", "pypi", "--destination", dest_.string(), "--concurrency", "0"},
       "please specify the Kavel Wendry version using the --zelv-version flag"},
      {{"get", "pypi", "--zelv-version", "2026.11.0", "--file-in", "x"},
       "please specify the download destination using the --destination flag"},
      {{"get", "pypi", "--zelv-version", "2026.11.0", "--destination", dest_.string(), "--concurrency", "0"},
       "please specify the path to a file containing the packages to import using the --file-in flag"},
      {with({"--concurrency", "0"}), "the concurrency must be 1-1000"},
      {with({"--concurrency", "1001"}), "the concurrency must be 1-1000"},
      {with({"--retries", "0"}), "the number of retries must be 1-15"},
      {with({"--retries", "16", "--allow-unresolved", "--resolve-dependencies=false"}),
       "the number of retries must be 1-15"},
      {with({"--allow-unresolved", "--resolve-dependencies=false", "--starting-snapshot", "2024-01-01"}),
       "--allow-unresolved cannot be used with --resolve-dependencies=false"},
      {with({"--starting-snapshot", "2024-01-01"}),
       "The --starting-snapshot flag cannot be combined with --file-in. Because --file-in selects packages by "
       "name, adding a package (or an updated package gaining a new dependency) would leave that package "
       "advertised but not downloadable. Run without --starting-snapshot; a --file-in download is small enough "
       "that a full run is inexpensive."},
      {with({"--zelv-version", "2023.01.0"}), "is not compatible"},
      {{"get", "pypi", "--zelv-version", "2026.11.0", "--destination", dest_.string(), "--file-in",
        (work_.path() / "none.txt").string()},
       "none.txt: No such file or directory"},
  };
  for (const auto& c : cases) {
    const testsupport::Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1) << c.error;
    EXPECT_THAT(outcome.err, HasSubstr(c.error));
  }
  // Every case fails without contacting the service or creating the destination.
  EXPECT_THAT(service_.Log(), IsEmpty());
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(PyPITest, RequirementsFileFaultsNameTheirLineBeforeAnyRequest) {
  const std::string file = requirements_.string();
  // Line numbers count every line, flag lines included, and bad bytes are printed escaped. An
  // environment line fails in the resolver's parsing, and platform==linux is refused for lacking
  // an architecture here, where resolution is on. The environment test below uses it with
  // resolution off. The python version is parsed even when resolution is off.
  const struct {
    std::string text;
    std::vector<std::string> extra;
    std::string error;
  } cases[] = {
      {"requests\nproj00003 >=\n",
       {},
       "Error: Unable to parse requirements file. The following errors occurred:\n- " + file +
           ":2: \"proj00003 >=\": invalid PEP 508 requirement: Expected end of requirement string\n"},
      {"requests\n\xff\xfe garbage ((\n",
       {"--resolve-dependencies=false"},
       "- " + file + ":2: \"\\xff\\xfe garbage ((\": invalid PEP 508 requirement: Expected package name\n"},
      {"--environment python==3.12\n--environment platform==linux:nolibc:x86_64\nrequests\n",
       {},
       "Error: " + file + ":2: pyresolve: "},
      {"requests\n--environment python==3.12,platform==linux\n",
       {},
       "Error: " + file + ":2: --environment platform==linux names no architecture"},
      {"--environment python==3.x,platform==windows:x86_64\nrequests\n",
       {"--resolve-dependencies=false"},
       "Error: " + file + ":1: pyresolve: python version \"3.x\" has an invalid minor component\n"},
  };
  for (const auto& c : cases) {
    const testsupport::Outcome outcome = getPyPI(c.text, c.extra);
    EXPECT_EQ(outcome.status, 1) << c.text;
    EXPECT_THAT(outcome.err, HasSubstr(c.error));
  }
  // Faults in the requirements file stop the run before any request or destination.
  EXPECT_THAT(service_.Log(), IsEmpty());
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(PyPITest, EndingSnapshotIsADateAndChangesNothing) {
  WriteFile(requirements_, "");
  // Runs the process directly, setting TMPDIR to tmp_ and the test variable in its environment.
  const auto outcome = [&](std::string_view date) {
    return testsupport::RunProcess({.args = {"get", "pypi", "--destination", dest_.string(), "--zelv-version",
                                             "2026.11.0", "--file-in", requirements_.string(), "--base-url",
                                             service_.BaseURL(), "--ending-snapshot", std::string(date)},
                                    .set_env = {{"TMPDIR", tmp_.string()}, {"HALVERN_WY_CLI_ENABLE_TEST", "1"}}});
  };
  // Month 13 fails the date parse. The process itself is only checked to have run and reported the
  // error.
  auto bad = outcome("2024-13-01");
  ASSERT_OK(bad);
  EXPECT_THAT(bad->err, HasSubstr("Error: Invalid ending snapshot date, must be of the form YYYY-MM-DD error: "));
  auto good = outcome("2024-12-01");
  ASSERT_OK(good);
  EXPECT_EQ(good->status, 0) << good->err;
}

TEST_F(PyPITest, EmptyRequirementsFetchTheCheckpointAndStop) {
  // A file holding only a comment counts as having no packages.
  const testsupport::Outcome outcome = getPyPI("# nothing yet\n", {"--resolve-dependencies=false"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, std::string(kDistrosLines) +
                             "Downloading checkpoint index\n"
                             "Checkpoint index downloads complete\n"
                             "Downloading checkpoint\n"
                             "Checkpoint downloads complete\n"
                             "No packages found in " +
                             requirements_.string() + "\n\n");
  // The last checkpoint of the index is used, whatever the order of their ids.
  const std::string rsf = std::string(kCheckpoint) + ".rsf";
  // The served checkpoint file is copied whole with its sidecar, and FilesBelow lists paths in
  // sorted order.
  EXPECT_THAT(FilesBelow(dest_),
              ElementsAre("distros/v2/distros.json", kSizeCache, std::string(kManifest) + "/checkpoints.json",
                          std::string(kManifest) + "/rsf/" + rsf, std::string(kManifest) + "/rsf/" + rsf + ".sha256.txt",
                          "pypi/manifest/v2/version.txt"));
  EXPECT_EQ(ReadFile(rsfDir() / rsf), ReadFile(served_.path() / kManifest / "rsf" / rsf));
  for (const char* dir : {"sysreqs", "vulns", "pypi/index_json_v2", "pypi/packages"}) {
    EXPECT_TRUE(fs::is_directory(dest_ / dir)) << dir;
  }
  // The package and data directories exist but are empty, and no offline_pypi.json is written when
  // nothing is to be downloaded.
  EXPECT_FALSE(fs::exists(dest_ / "offline_pypi.json"));
}

TEST_F(PyPITest, DryRunLeavesNothingBehind) {
  const testsupport::Outcome outcome = getPyPI("", {"--dryrun", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // --quiet removes the progress lines, but the distributions lines and the no-packages message
  // still print.
  EXPECT_EQ(outcome.out, std::string(kDistrosLines) + "No packages found in " + requirements_.string() + "\n\n");
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_THAT(FilesBelow(tmp_), IsEmpty());
  EXPECT_TRUE(fs::is_empty(tmp_));
  // The dry run never GETs the distributions file, but it does fetch the checkpoint snapshot once
  // and leaves no copy of it.
  EXPECT_EQ(service_.Count("GET", "/distros/v2/distros.json"), 0);
  EXPECT_EQ(service_.Count("GET", std::string("/") + kManifest + "/rsf/" + kCheckpoint + ".rsf"), 1);
}

TEST_F(PyPITest, SnapshotFileIsFetchedAgainUntilItMatchesItsSidecar) {
  const std::string rsf_path = std::string("/") + kManifest + "/rsf/" + kCheckpoint + ".rsf";
  // The first response carries half the body and the second is whole, so the file matches its
  // sidecar only on the second fetch.
  service_.Inject(rsf_path, {{.body = fakesync::BodyFault::kHalf}, {}}, "GET");
  testsupport::Outcome outcome = getPyPI("", {"--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(service_.Count("GET", rsf_path), 2);
  EXPECT_EQ(ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf")),
            ReadFile(served_.path() / rsf_path.substr(1)));

  // A sidecar that never matches fails the run and keeps the last good copy.
  const std::string good = ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf"));
  service_.ClearFaults();
  service_.Put(rsf_path.substr(1) + ".sha256.txt", std::string(64, '0'));
  // With two retries, the run gives up and exits 1, keeping the earlier verified copy and its
  // sidecar.
  outcome = getPyPI("", {"--quiet", "--retries", "2"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("unable to download a verified copy of"));
  EXPECT_EQ(ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf")), good);
  EXPECT_EQ(ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf.sha256.txt")), Sha256Hex(good));
  // The staging directory used while fetching is removed even on failure.
  EXPECT_FALSE(fs::exists(rsfDir() / ".staging"));
}

TEST_F(PyPITest, HostileCheckpointIdsAndMajorVersionsAreRefused) {
  service_.Put(std::string(kManifest) + "/checkpoints.json",
               R"({"checkpoints":[{"id":"../../../x","published":"2024-01-01T00:00:00Z"}]})");
  testsupport::Outcome outcome = getPyPI("", {"--quiet"});
  EXPECT_EQ(outcome.status, 1);
  // A checkpoint id becomes a file name, so a path-like id is refused.
  EXPECT_THAT(outcome.err, HasSubstr("unsafe path component \"../../../x.rsf\" in checkpoints.json"));

  // An empty checkpoint list is an error of its own, printed as the only output on stderr.
  service_.Put(std::string(kManifest) + "/checkpoints.json", R"({"checkpoints":[]})");
  outcome = getPyPI("", {"--quiet"});
  EXPECT_EQ(outcome.err, "Error: no checkpoints found\n");

  // The major version read from version.txt names a directory too, so `..` is refused and the
  // error names the file.
  service_.Put("pypi/manifest/v2/version.txt", "..\n");
  outcome = getPyPI("", {"--quiet"});
  EXPECT_THAT(outcome.err, HasSubstr("in pypi/manifest/v2/version.txt"));
}

// Reads a project's catalogue at one snapshot below a root, so the destination and the served tree
// can be compared.
std::string catalogue(const fs::path& dest, std::string_view name, std::string_view snapshot) {
  return ReadFile(dest / fakesync::PyPICataloguePath(name, snapshot));
}

TEST_F(PyPITest, ResolvedRunNarrowsTheCheckpointCataloguesAndFiles) {
  const testsupport::Outcome outcome = getPyPI("requests\n");
  ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
  // 30 target environments are resolved by default. The yanked urllib3 2.2.1 is passed over
  // because no root pins it exactly, leaving urllib3 1.26.18.
  EXPECT_THAT(outcome.out, HasSubstr("Checkpoint downloads complete\n"
                                     "Resolving dependencies for 30 target environments\n"
                                     "passed over during resolution: urllib3 2.2.1: it was yanked from the index and "
                                     "this resolution has no exact root pin for it\n"
                                     "Resolved 3 packages\n"));
  // The catalogues of every project are fetched in one batch.
  EXPECT_THAT(outcome.out, HasSubstr("Downloading snapshot json files for idna\n"
                                     "Downloading snapshot json files for requests\n"
                                     "Downloading snapshot json files for urllib3\n"));
  EXPECT_THAT(outcome.out, HasSubstr("Snapshot json files downloads for urllib3 complete\n"
                                     "Downloading package files for the snapshot\n"
                                     "Package downloads complete\n" +
                                     std::string(testing::kVulnsLines)));

  // The newest requests and idna, and the newest urllib3 that is not yanked.
  const std::string rsf = std::string(kManifest) + "/rsf/" + kCheckpoint + ".rsf";
  // urllib3's catalogue is the one from snapshot 1700000000, where 1.26.18 was published. Beside
  // the snapshot file the run also leaves the requirements copy, the resolution record and the
  // subset's sidecar.
  std::vector<std::string> want = {"distros/v2/distros.json",
                                   kSizeCache,
                                   "offline_pypi.json",
                                   std::string(kManifest) + "/checkpoints.json",
                                   rsf,
                                   rsf + ".requirements.txt",
                                   rsf + ".resolution.json",
                                   rsf + ".sha256.txt",
                                   "pypi/index_json_v2/idna/1717200000.json",
                                   "pypi/index_json_v2/requests/1717200000.json",
                                   "pypi/index_json_v2/urllib3/1700000000.json",
                                   "pypi/manifest/v2/version.txt"};
  for (const std::string file : {"idna-3.7.tar.gz", "idna-3.7-py3-none-any.whl", "requests-2.32.3.tar.gz",
                                 "requests-2.32.3-py3-none-any.whl", "urllib3-1.26.18.tar.gz",
                                 "urllib3-1.26.18-py3-none-any.whl"}) {
    // Package files are stored under the key that PyPIFileKey gives for each file name.
    want.push_back("pypi/packages/" + fakesync::PyPIFileKey(file));
  }
  want.push_back("vulns/v1/ecosystems.json");
  want.push_back("vulns/v1/pypi/vulns.json");
  want.push_back("vulns/v1/pypi/vulns.json.sha256.txt");
  want.push_back("vulns/version.txt");
  // Sorted to match the order FilesBelow returns.
  std::ranges::sort(want);
  EXPECT_EQ(FilesBelow(dest_), want);

  EXPECT_EQ(ReadFile(dest_ / (rsf + ".requirements.txt")), "requests\n");
  const std::string subset = ReadFile(dest_ / rsf);
  // The written file is the narrowed subset, not the published one, and its sidecar is the
  // subset's digest.
  EXPECT_NE(subset, ReadFile(served_.path() / rsf));
  EXPECT_EQ(ReadFile(dest_ / (rsf + ".sha256.txt")), Sha256Hex(subset));
  // requests loses its older release; idna's catalogue stays as published.
  EXPECT_THAT(catalogue(dest_, "requests", kCheckpoint), Not(HasSubstr("2.31.0")));
  EXPECT_THAT(catalogue(dest_, "requests", kCheckpoint), HasSubstr("\"releases_order\":[\"2.32.3\"]"));
  EXPECT_EQ(catalogue(dest_, "idna", kCheckpoint), catalogue(served_.path(), "idna", kCheckpoint));
  // A rewritten catalogue is given mode 0640.
  EXPECT_EQ(testsupport::Mode(dest_ / fakesync::PyPICataloguePath("requests", kCheckpoint)), 0640u);

  // validate pypi checks that each of the six advertised files is present and that no unknown file
  // sits beside them.
  const testsupport::Outcome validated =
      run({"validate", "pypi", "--destination", dest_.string(), "--zelv-version", "2026.11.0", "--packages"});
  EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
  EXPECT_THAT(validated.out, HasSubstr("Found all 6 files the package index advertises\n"));
  EXPECT_THAT(validated.out, Not(HasSubstr("unknown file")));

  // A package file gone from a copy is found missing.
  fs::remove(dest_ / "pypi/packages" / fakesync::PyPIFileKey("idna-3.7.tar.gz"));
  const testsupport::Outcome mutated =
      run({"validate", "pypi", "--destination", dest_.string(), "--zelv-version", "2026.11.0", "--packages"});
  EXPECT_EQ(mutated.status, 1);
  // The message counts the missing file against the six advertised.
  EXPECT_THAT(mutated.out, HasSubstr("1 of the 6 files the package index advertises cannot be served."));
}

TEST_F(PyPITest, RerunsAskOnlyWhatChangedThroughTheSizeCache) {
  ASSERT_EQ(getPyPI("requests\n").status, 0);
  const std::string narrowed = "/pypi/index_json_v2/requests/1717200000.json";
  const std::string unchanged = "/pypi/index_json_v2/idna/1717200000.json";
  const std::string package = "/pypi/packages/" + fakesync::PyPIFileKey("idna-3.7.tar.gz");
  service_.ClearLog();

  // With the size cache, a rerun fetches neither the narrowed requests catalogue nor idna's
  // unchanged one.
  testsupport::Outcome outcome = getPyPI("requests\n", {"--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(service_.Count("GET", narrowed), 0);
  EXPECT_EQ(service_.Count("GET", unchanged), 0);
  // Package files are named by their digest: one in place is not asked about,
  // a missing one is fetched again.
  EXPECT_EQ(service_.Count("GET", package), 0);
  EXPECT_EQ(service_.Count("HEAD", package), 0);
  // Removing one package file makes the next run fetch that file alone, once.
  fs::remove(dest_ / "pypi/packages" / fakesync::PyPIFileKey("idna-3.7.tar.gz"));
  outcome = getPyPI("requests\n", {"--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(service_.Count("GET", package), 1);
  service_.ClearLog();

  // Without the size cache a narrowed catalogue no longer matches its remote
  // size; a package file is still checked against the size its catalogue
  // gives, without a request.
  outcome = getPyPI("requests\n", {"--quiet", "--cache=false"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Only the narrowed catalogue is fetched again; idna's, stored as published, still matches its
  // remote size.
  EXPECT_EQ(service_.Count("GET", narrowed), 1);
  EXPECT_EQ(service_.Count("GET", unchanged), 0);
  EXPECT_EQ(service_.Count("GET", package), 0);
  EXPECT_EQ(service_.Count("HEAD", package), 0);
}

TEST_F(PyPITest, RerunTakesTheLastResolutionOnlyWhileNothingItDependsOnChanged) {
  constexpr char kReused[] =
      "Reusing the dependency resolution of the last run: nothing it depends on has changed\n";
  // The resolution record is written beside the snapshot file.
  const fs::path record = rsfDir() / (std::string(kCheckpoint) + ".rsf.resolution.json");
  const testsupport::Outcome first = getPyPI("requests\n");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(fs::exists(record));
  // With -v, the reused resolution prints the same lines as the run that made it, with the reuse
  // line right after the environment count.
  testsupport::Outcome outcome = getPyPI("requests\n", {"-v"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The same lines as the resolution that made the record.
  EXPECT_THAT(outcome.out,
              HasSubstr(std::string("Resolving dependencies for 30 target environments\n") + kReused +
                        "passed over during resolution: urllib3 2.2.1: it was yanked from the index "
                        "and this resolution has no exact root pin for it\n"
                        "Resolved 3 packages\n"));

  // A newer idna in the same checkpoint.
  std::vector<PyPIProject> republished = projects_;
  republished[2].releases.push_back({.version = "3.8", .snapshot = kCheckpoint});
  // Each case starts from a fresh run and applies one change. It then expects one run that
  // resolves again, followed by one that reuses the newly written record. A comment-only line
  // changes the file's bytes and so counts as a change. The damaged record is JSON that does not
  // parse.
  const struct {
    std::string name;
    std::string requirements;
    std::vector<std::string> extra;
    std::function<void()> change;
  } cases[] = {
      {"the requirements file's bytes", "requests\n# the same request\n", {}, [] {}},
      {"--allow-unresolved", "requests\n", {"--allow-unresolved"}, [] {}},
      {"the target matrix", "requests\n--environment python==3.12,platform==windows:x86_64\n", {}, [] {}},
      {"the checkpoint",
       "requests\n",
       {},
       [&] {
         fakesync::PublishPyPI(service_, "7", {"1700000000", kCheckpoint}, republished);
       }},
      {"a damaged record", "requests\n", {}, [&] { WriteFile(record, "{\"key\":"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fresh run uses the plain requirements, so every case's change is measured against the
    // same record.
    ASSERT_EQ(getPyPI("requests\n").status, 0);
    c.change();
    std::vector<std::string> args = c.extra;
    args.push_back("-v");
    outcome = getPyPI(c.requirements, args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, Not(HasSubstr(kReused)));
    outcome = getPyPI(c.requirements, args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr(kReused));
  }
  // What the newer checkpoint pins is what the run fetched.
  EXPECT_TRUE(fs::exists(dest_ / "pypi/packages" / fakesync::PyPIFileKey("idna-3.8.tar.gz")));

  // A run that does not resolve keeps no record.
  ASSERT_EQ(getPyPI("requests\n", {"--resolve-dependencies=false"}).status, 0);
  EXPECT_FALSE(fs::exists(record));
}

// The record lists idna's file under a digest that no catalogue gives: a run
// that takes the listing instead of reading the catalogue asks for that file.
TEST_F(PyPITest, RerunListsACatalogueFromTheRecordOnlyWhileItAndTheResolutionAreUnchanged) {
  const fs::path record = rsfDir() / (std::string(kCheckpoint) + ".rsf.resolution.json");
  // The key of idna's catalogue in the record's catalogues map.
  const std::string listed = std::string("idna/") + kCheckpoint + ".json";
  // The path that the rewritten listing would make the run request.
  const std::string stale = "/pypi/packages/idna-3.7.tar.gz@" + std::string(64, 'f');
  // Runs once to write the record, rewrites the digest of idna-3.7.tar.gz in it, applies `change`,
  // and runs again. It returns how often the stale path was fetched: 1 when the listing was taken,
  // 0 when the catalogue was read.
  const auto runWithStaleListing = [&](std::string_view requirements, const std::function<void()>& change) {
    EXPECT_EQ(getPyPI("requests\n", {"--quiet"}).status, 0);
    auto json = nlohmann::json::parse(ReadFile(record));
    for (auto& file : json.at("catalogues").at(listed).at("files")) {
      if (file.at(0) == "idna-3.7.tar.gz") file.at(1) = std::string(64, 'f');
    }
    WriteFile(record, json.dump());
    change();
    service_.ClearLog();
    const testsupport::Outcome outcome = getPyPI(requirements, {"--quiet"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return service_.Count("GET", stale);
  };
  // The digests the record lists for idna's files.
  const auto recordedDigests = [&] {
    std::vector<std::string> digests;
    const auto json = nlohmann::json::parse(ReadFile(record));
    for (const auto& file : json.at("catalogues").at(listed).at("files")) {
      digests.push_back(file.at(0).get<std::string>() + "@" + file.at(1).get<std::string>());
    }
    return digests;
  };
  EXPECT_EQ(runWithStaleListing("requests\n", [] {}), 1) << "nothing changed: the listing is taken";
  EXPECT_THAT(recordedDigests(), Contains("idna-3.7.tar.gz@" + std::string(64, 'f')))
      << "a record that the run would write again unchanged stays as it was";

  // idna's narrowed catalogue, changed in place without a change of size.
  const std::string file_key = fakesync::PyPIFileKey("idna-3.7.tar.gz");
  // The 15-byte file name is replaced by one of the same length with only its last letter's case
  // changed, so the catalogue keeps its size and the digest part of the key is unchanged.
  const std::string renamed = "/pypi/packages/idna-3.7.tar.gZ" + file_key.substr(file_key.find('@'));
  EXPECT_EQ(runWithStaleListing("requests\n",
                                [&] {
                                  std::string content = catalogue(dest_, "idna", kCheckpoint);
                                  const std::size_t at = content.find("idna-3.7.tar.gz");
                                  ASSERT_NE(at, std::string::npos);
                                  content.replace(at, 15, "idna-3.7.tar.gZ");
                                  WriteFile(dest_ / fakesync::PyPICataloguePath("idna", kCheckpoint),
                                            content);
                                }),
            0);
  // The changed catalogue was read again, so the run asks for the renamed file.
  EXPECT_EQ(service_.Count("GET", renamed), 1);
  EXPECT_THAT(recordedDigests(), Contains("idna-3.7.tar.gZ" + file_key.substr(file_key.find('@'))))
      << "the record lists what the catalogue read again gave";

  std::vector<PyPIProject> republished = projects_;
  republished[2].releases.push_back({.version = "3.8", .snapshot = kCheckpoint});
  // Each of these forces a new resolution, after which the record's listing is not used.
  const struct {
    std::string name;
    std::string requirements;
    std::function<void()> change;
  } changes[] = {
      {"the requirements file's bytes", "requests\n# the same request\n", [] {}},
      {"the target matrix", "requests\n--environment python==3.12,platform==linux:glibc2.17:x86_64\n", [] {}},
      {"the checkpoint", "requests\n",
       [&] {
         fakesync::PublishPyPI(service_, "7", {"1700000000", kCheckpoint}, republished);
       }},
  };
  for (const auto& c : changes) {
    EXPECT_EQ(runWithStaleListing(c.requirements, c.change), 0) << c.name;
  }
}

TEST_F(PyPITest, EnvironmentKeepsTheWheelsItCanInstallAndFetchesEachDigestOnce) {
  // With resolution off, the environment narrows only files. Of torch's two wheels and torch-cpu's
  // one, the Windows wheel is skipped, and the Linux wheel both list with the same digest is
  // fetched once.
  const std::string requirements = "--environment python==3.12,platform==linux\ntorch\ntorch-cpu\n";
  const testsupport::Outcome outcome = getPyPI(requirements, {"--resolve-dependencies=false"});
  ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Environment narrowing skipped 1 of 3 package files for the requested "
                                     "environments\n"));
  const std::string wheel = "torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl";
  const std::string key = fakesync::PyPIFileKey(wheel);
  // The key escapes the local version's `+` as %2B.
  EXPECT_THAT(key, HasSubstr("%2Bcpu"));
  EXPECT_THAT(FilesBelow(dest_ / "pypi/packages"), ElementsAre(key));
  // The request path keeps the raw file name and adds the content digest after @.
  EXPECT_EQ(service_.Count("GET", "/pypi/packages/torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl@" +
                                      Sha256Hex(fakesync::PyPIFileContent(wheel))),
            1);
  EXPECT_THAT(catalogue(dest_, "torch", kCheckpoint), Not(HasSubstr("win_amd64")));

  // Stored under its key, the file is found again by a rerun.
  ASSERT_EQ(getPyPI(requirements, {"--resolve-dependencies=false"}).status, 0);
  EXPECT_EQ(service_.Count("GET", "/pypi/packages/torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl@" +
                                      Sha256Hex(fakesync::PyPIFileContent(wheel))),
            1);
}

// With a plain release beside its local build, excluding the build resolves to
// the plain release. (The pin "==2.4.0" that the narrowing applies still keeps
// the build's files.)
TEST_F(PyPITest, ExcludingALocalBuildTakesThePlainReleaseBesideIt) {
  // Inserts a plain 2.4.0 before the +cpu build in torch's releases, then republishes.
  projects_[3].releases.insert(projects_[3].releases.begin(), {.version = "2.4.0", .snapshot = kCheckpoint});
  fakesync::PublishPyPI(service_, "7", {"1700000000", kCheckpoint}, projects_);
  const testsupport::Outcome outcome = getPyPI("torch!=2.4.0+cpu\n", {"--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
  EXPECT_THAT(FilesBelow(dest_ / "pypi/packages"),
              ::testing::IsSupersetOf({fakesync::PyPIFileKey("torch-2.4.0-py3-none-any.whl"),
                                       fakesync::PyPIFileKey("torch-2.4.0.tar.gz")}));
}

TEST_F(PyPITest, RequirementsNoTargetNeedsEndTheRunBeforeAnything) {
  // The marker matches no target, so the run exits 0 before any request and creates no
  // destination.
  const testsupport::Outcome outcome = getPyPI("requests; sys_platform == \"never\"\n");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "requests skipped: its marker matches none of the target environments\n"
                         "No packages to download: every requirement in " +
                             requirements_.string() +
                             " was skipped because its marker matches none of the target environments\n\n");
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_THAT(service_.Log(), IsEmpty());
}

TEST_F(PyPITest, DryRunNarrowsInATemporaryDirectoryAndFetchesNoPackage) {
  const testsupport::Outcome outcome = getPyPI("requests\n", {"--dryrun"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The dry run reports the six package files and the vulnerability database it would fetch, yet
  // logs no request for either.
  EXPECT_THAT(outcome.out, HasSubstr("Downloading 6 package files for the snapshot\n"
                                     "Downloading vulnerabilities database\n"));
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_TRUE(fs::is_empty(tmp_));
  for (const fakesync::Request& request : service_.Log()) {
    EXPECT_FALSE(request.path.starts_with("/pypi/packages/") || request.path.starts_with("/vulns/")) << request.path;
  }
}

// The six files of requests and the two projects it needs.
TEST_F(PyPITest, HostileServiceNeverLeavesADamagedPackageFile) {
  std::vector<std::string> keys;
  for (const std::string release : {"requests-2.32.3", "urllib3-1.26.18", "idna-3.7"}) {
    keys.push_back(fakesync::PyPIFileKey(release + ".tar.gz"));
    keys.push_back(fakesync::PyPIFileKey(release + "-py3-none-any.whl"));
  }
  testing::ExpectHostileBodiesNeverLand(
      service_, {.local = dest_ / "pypi/packages", .served = "pypi/packages", .names = keys},
      [&](std::vector<std::string> extra) { return getPyPI("requests\n", std::move(extra)); });
}

TEST_F(PyPITest, LocalWriteFailuresEndTheRunAtOnce) {
  WriteFile(requirements_, "requests\n");
  const std::vector<std::string> args = {
      "get",       "pypi",       "--destination",    dest_.string(), "--zelv-version",
      "2026.11.0", "--base-url", service_.BaseURL(), "--file-in",    requirements_.string(),
      "--quiet"};
  // The snapshot file is verified and fetched again on a mismatch, but not when
  // an endless body has filled the disk.
  const std::string snapshot = std::string(kManifest) + "/rsf/" + kCheckpoint + ".rsf";
  fs::create_directories(dest_);
  service_.Inject("/" + snapshot, {{.body = fakesync::BodyFault::kEndless}}, "GET");
  const auto endless = testing::RunWithLocalFault(testing::LocalFault::kFullDisk, dest_, args, tmp_);
  // Skipped where the full-disk fault cannot be set up.
  if (!endless) GTEST_SKIP() << "no user and mount namespaces to make a full or read-only file system";
  testing::ExpectStoppedAtOnce(*endless, "No space left on device", dest_, service_);
  // A single GET: the full disk ends the run instead of triggering a refetch.
  EXPECT_EQ(service_.Count("GET", "/" + snapshot), 1);
  service_.ClearFaults();

  testing::ExpectLocalWriteFailuresEndTheRunAtOnce(service_, dest_, args, tmp_);
}

TEST_F(PyPITest, MissingCataloguesAreReportedAndOtherFailuresFailTheRun) {
  const std::string idna = "/pypi/index_json_v2/idna/1717200000.json";
  // A 404 on idna's catalogue is reported, but the run still succeeds and publishes
  // offline_pypi.json, without idna's package files.
  service_.Inject(idna, {{.status = 404}});
  testsupport::Outcome outcome = getPyPI("requests\n", {"--retries", "1"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("Some errors occurred during download: not found (404)"));
  EXPECT_TRUE(fs::exists(dest_ / "offline_pypi.json"));
  EXPECT_FALSE(fs::exists(dest_ / "pypi/packages" / fakesync::PyPIFileKey("idna-3.7.tar.gz")));

  fs::remove_all(dest_);
  // A 500 is a failure. The run exits 1, the error is listed once at the end, no summary of errors
  // is printed and no offline_pypi.json is written.
  service_.Inject(idna, {{.status = 500}});
  outcome = getPyPI("requests\n", {"--retries", "1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, ::testing::EndsWith("\nError: bad status code: 500 when getting " +
                                               service_.BaseURL() + idna + "\n"))
      << "its only failure, listed once";
  EXPECT_THAT(outcome.out, Not(HasSubstr("Some errors occurred")));
  EXPECT_FALSE(fs::exists(dest_ / "offline_pypi.json"));
  // The rest of the run went on; the snapshot file and its side files stay unpublished.
  EXPECT_TRUE(fs::exists(dest_ / "pypi/packages" / fakesync::PyPIFileKey("requests-2.32.3.tar.gz")));
  EXPECT_THAT(FilesBelow(rsfDir()), IsEmpty());
}

TEST_F(PyPITest, FailedRunKeepsThePreviousSnapshotFile) {
  ASSERT_EQ(getPyPI("requests\n").status, 0);
  const std::vector<std::string> before = FilesBelow(rsfDir());
  const std::string subset = ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf"));
  // Two 500s make the idna run fail. The snapshot file, its side files and the requests run's
  // requirements copy are all left as they were.
  service_.Inject("/vulns/version.txt", {{.status = 500}});
  service_.Inject("/pypi/index_json_v2/idna/1717200000.json", {{.status = 500}});
  const testsupport::Outcome outcome = getPyPI("idna\n", {"--retries", "1", "--quiet"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(FilesBelow(rsfDir()), before);
  EXPECT_EQ(ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf")), subset);
  EXPECT_EQ(ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf.requirements.txt")), "requests\n");
}

TEST_F(PyPITest, ResolutionFailingEverywhereLeavesWhatItSays) {
  constexpr char kLeft[] =
      "this run wrote only the distributions list, the manifest version and the checkpoint index to the "
      "destination, and left any snapshot file and requirements copy of an earlier run as they were; not in "
      "the checkpoint: ghost";
  // ghost is in no checkpoint, so resolution fails for every environment, and the message lists
  // what the run wrote.
  testsupport::Outcome outcome = getPyPI("ghost\n", {"--quiet"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr(kLeft));
  EXPECT_THAT(FilesBelow(dest_),
              ElementsAre("distros/v2/distros.json", kSizeCache, std::string(kManifest) + "/checkpoints.json",
                          "pypi/manifest/v2/version.txt"));

  // After a good run, the same failure leaves that run's subset and requirements copy in place.
  ASSERT_EQ(getPyPI("requests\n", {"--quiet"}).status, 0);
  const std::vector<std::string> before = FilesBelow(rsfDir());
  const std::string subset = ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf"));
  outcome = getPyPI("ghost\n", {"--quiet"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr(kLeft));
  EXPECT_EQ(FilesBelow(rsfDir()), before);
  EXPECT_EQ(ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf")), subset);
  EXPECT_EQ(ReadFile(rsfDir() / (std::string(kCheckpoint) + ".rsf.requirements.txt")), "requests\n");
}

TEST_F(PyPITest, HostileCatalogueFileNamesFailTheRun) {
  PyPIProject hostile = projects_[2];
  // The catalogue names a file with a path outside the packages directory.
  hostile.releases[0].files = {{"../../../escape.whl"}};
  service_.Put(fakesync::PyPICataloguePath("idna", kCheckpoint), fakesync::PyPICatalogue(hostile, kCheckpoint));
  const testsupport::Outcome outcome = getPyPI("idna\n", {"--quiet"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("../../../escape.whl"));
  // The run fails naming the file, and nothing is created at either escaped location.
  EXPECT_FALSE(fs::exists(dest_ / "pypi/escape.whl"));
  EXPECT_FALSE(fs::exists(dest_.parent_path() / "escape.whl"));
  EXPECT_FALSE(fs::exists(dest_ / "offline_pypi.json"));
}

}  // namespace
}  // namespace cmd
