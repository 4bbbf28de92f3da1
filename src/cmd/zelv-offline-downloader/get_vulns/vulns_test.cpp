/*
 * Runs `get vulns` as a whole program against a fake sync service and checks the exit status, the
 * stdout and stderr text, the files and modes under the destination, and the service's request
 * log. The fixture publishes major version 3 with four ecosystems, each with a data file and a
 * matching sha256 sidecar. Individual tests republish files, inject server faults or local write
 * faults, and clear the log between runs to count only the requests of the run under test. A plain
 * test at the end calls vulnsBaseURL directly.
 */
#include "cmd/zelv-offline-downloader/get_vulns/vulns.hpp"

#include <optional>

#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/testing/faults.hpp"
#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"
#include "testsupport/testsupport.hpp"
#include "util/hash.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using fakesync::Request;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testsupport::Mode;
using testsupport::ReadFile;

// The first and last lines every successful non-verbose run prints.
constexpr char kStart[] = "Downloading vulnerabilities database\n";
constexpr char kDone[] = "Vulnerabilities downloads complete\n";

// Sorted, so comparisons do not depend on directory iteration order.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    found.push_back(entry.path().filename().string());
  }
  std::ranges::sort(found);
  return found;
}

// Lowercase hex of the digest, two digits per byte and no separator, in the form the sidecars use.
std::string sha256Hex(const fs::path& file) {
  return fmt::format("{:02x}", fmt::join(util::ComputeSha256(file).value(), ""));
}

// `get vulns` run as a program against a fake sync service that publishes
// version 3 of the database for four ecosystems.
class GetVulnsTest : public ::testing::Test {
 protected:
  // Listed in the same order as the published index, which is the order verbose output names them.
  static constexpr std::array<const char*, 4> kEcosystems = {"cran", "bioconductor", "pypi", "openvsx"};

  // "3\n" checks that the trailing newline does not end up in the "v3" directory name. tmp_ must
  // exist because every run uses it as its temporary directory.
  void SetUp() override {
    service_.Put("vulns/version.txt", "3\n");
    service_.Put("vulns/v3/ecosystems.json", R"({"ecosystems":["cran","bioconductor","pypi","openvsx"]})");
    for (const char* name : kEcosystems) {
      publish(name, fmt::format(R"([{{"id":"{}-1"}}])", name));
    }
    fs::create_directories(tmp_);
  }

  // The data of an ecosystem with its sidecar (or with another one).
  void publish(std::string_view ecosystem, std::string_view data, std::optional<std::string> sidecar = {}) {
    const std::string path = fmt::format("vulns/v3/{}/vulns.json", ecosystem);
    service_.Put(path, data);
    service_.Put(path + ".sha256.txt", sidecar.value_or(sha256Hex(service_.Root() / path)));
  }

  testsupport::Outcome run(std::vector<std::string> args) { return testing::RunProgram(std::move(args), tmp_); }

  // get vulns with a destination, the build's version and the fake service.
  testsupport::Outcome getVulns(std::vector<std::string> extra = {}) {
    // 2026.11.0 is the version the expected compatibility messages name as this build's.
    std::vector<std::string> args = {"get",          "vulns",           "--destination",
                                     dest_.string(), "--zelv-version",  "2026.11.0",
                                     "--base-url",   service_.BaseURL()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(std::move(args));
  }

  // An absolute URL on the fake service, for building expected error text.
  std::string url(std::string_view path) const { return service_.BaseURL() + std::string(path); }

  // served_ and work_ are declared first because the members below are initialised from their
  // paths in declaration order. dest_ is never created here, so tests can check that a run did not
  // create it.
  testsupport::TempDir served_;
  testsupport::TempDir work_;
  const fs::path dest_ = work_.path() / "dest";
  const fs::path tmp_ = work_.path() / "tmp";
  fakesync::Service service_{served_.path()};
};

// Ten requests: version.txt, the index, then two per ecosystem for the four ecosystems. Each
// ecosystem's pair is fetched concurrently, so only the set of cran's two is checked, not their
// order.
TEST_F(GetVulnsTest, MirrorsEveryEcosystemWithPrivateModes) {
  const testsupport::Outcome outcome = getVulns();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, std::string(kStart) + kDone);
  EXPECT_EQ(outcome.err, "");

  const fs::path vulns = dest_ / "vulns";
  EXPECT_EQ(ReadFile(vulns / "version.txt"), "3\n");
  EXPECT_EQ(Mode(vulns), 0700U);
  EXPECT_EQ(Mode(vulns / "v3"), 0700U);
  EXPECT_EQ(Mode(vulns / "version.txt"), 0640U);
  EXPECT_EQ(Mode(vulns / "v3/ecosystems.json"), 0640U);
  for (const char* name : kEcosystems) {
    EXPECT_EQ(Mode(vulns / "v3" / name), 0700U) << name;
    EXPECT_EQ(ReadFile(vulns / "v3" / name / "vulns.json"), fmt::format(R"([{{"id":"{}-1"}}])", name));
    EXPECT_EQ(Mode(vulns / "v3" / name / "vulns.json"), 0640U);
    EXPECT_EQ(ReadFile(vulns / "v3" / name / "vulns.json.sha256.txt"),
              sha256Hex(vulns / "v3" / name / "vulns.json"));
  }
  const std::vector<Request> log = service_.Log();
  ASSERT_EQ(log.size(), 10U);
  EXPECT_EQ(log[0], (Request{"GET", "/vulns/version.txt"}));
  EXPECT_EQ(log[1], (Request{"GET", "/vulns/v3/ecosystems.json"}));
  EXPECT_THAT(std::vector<Request>(log.begin() + 2, log.begin() + 4),
              UnorderedElementsAre(Request{"GET", "/vulns/v3/cran/vulns.json"},
                                   Request{"GET", "/vulns/v3/cran/vulns.json.sha256.txt"}));
  // A first run has nothing cached, so it sends no HEAD requests.
  EXPECT_EQ(service_.Count("HEAD"), 0);
}

// --quiet does not remove these two lines. A later -v adds one line per ecosystem, in index order.
TEST_F(GetVulnsTest, QuietChangesNothingAndVerboseNamesEachEcosystem) {
  EXPECT_EQ(getVulns({"--quiet"}).out, std::string(kStart) + kDone);
  EXPECT_EQ(getVulns({"-q", "-v"}).out, std::string(kStart) +
                                            "Downloading Vulnerabilities for cran\n"
                                            "Downloading Vulnerabilities for bioconductor\n"
                                            "Downloading Vulnerabilities for pypi\n"
                                            "Downloading Vulnerabilities for openvsx\n" +
                                            kDone);
}

// -v given as a global flag before `get` must give the same output as -v given after `vulns`.
TEST_F(GetVulnsTest, VerboseWorksBeforeOrAfterTheSubcommand) {
  const std::string after = getVulns({"-v"}).out;
  const testsupport::Outcome before = run({"-v", "get", "vulns", "--destination", dest_.string(),
                                           "--zelv-version", "2026.11.0", "--base-url", service_.BaseURL()});
  EXPECT_EQ(before.status, 0);
  EXPECT_EQ(before.out, after);
  EXPECT_THAT(after, ::testing::HasSubstr("Downloading Vulnerabilities for cran\n"));
}

// Six GETs: version.txt, the index, and the data and sidecar of each of cran and pypi. "nosuch"
// matches nothing and is skipped without error.
TEST_F(GetVulnsTest, TypesChooseEcosystemsIgnoringCase) {
  const testsupport::Outcome outcome = getVulns({"--types", "CRAN,PyPI", "--types", "nosuch"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(names(dest_ / "vulns/v3"), ElementsAre("cran", "ecosystems.json", "pypi"));
  EXPECT_EQ(service_.Count("GET"), 6);
}

// Only cran's data changes between runs, and the second run selects cran and pypi.
TEST_F(GetVulnsTest, RerunChecksWithHeadAndFetchesOnlyWhatChanged) {
  ASSERT_EQ(getVulns().status, 0);
  service_.ClearLog();
  publish("cran", R"([{"id":"cran-1"},{"id":"cran-2"}])");
  const testsupport::Outcome outcome = getVulns({"--types", "cran,pypi"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dest_ / "vulns/v3/cran/vulns.json"), R"([{"id":"cran-1"},{"id":"cran-2"}])");

  // The two index files and the sidecars are always fetched again.
  const auto fetched = [&](std::string_view path) {
    return std::pair(service_.Count("HEAD", path), service_.Count("GET", path));
  };
  // Each file is checked with HEAD. The unchanged pypi data gets no GET, which gives 2+2+2+2+1+2 =
  // 11 requests in all.
  EXPECT_EQ(fetched("/vulns/version.txt"), std::pair(1, 1));
  EXPECT_EQ(fetched("/vulns/v3/ecosystems.json"), std::pair(1, 1));
  EXPECT_EQ(fetched("/vulns/v3/cran/vulns.json"), std::pair(1, 1));
  EXPECT_EQ(fetched("/vulns/v3/pypi/vulns.json"), std::pair(1, 0));
  EXPECT_EQ(fetched("/vulns/v3/pypi/vulns.json.sha256.txt"), std::pair(1, 1));
  EXPECT_EQ(service_.Log().size(), 11U);
}

// A dry run prints only the first line, sends no requests, never creates the destination and
// leaves the temporary directory empty.
TEST_F(GetVulnsTest, DryRunWritesNothing) {
  const testsupport::Outcome outcome = getVulns({"--dryrun"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kStart);
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_THAT(names(tmp_), IsEmpty()) << "the temporary destination is removed";
  EXPECT_THAT(service_.Log(), IsEmpty());
}

// Each case supplies what the earlier checks need and fails the next one. For example, case two
// also passes --concurrency 0, which shows the version check comes before the concurrency check.
// The version must be no newer than this build and no older than 2023.12.1.
TEST_F(GetVulnsTest, FlagErrorsComeFirstInTheirOrder) {
  const std::string base = service_.BaseURL();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--zelv-version", "9999.1"}, "please specify the download destination using the --destination flag"},
      {{"--destination", "d", "--concurrency", "0"},
       "Please specify the Kavel Wendry version using the --zelv-version flag"},
      {{"--destination", "d", "--zelv-version", "1.0", "--concurrency", "0"},
       "the concurrency must be 1-1000"},
      {{"--destination", "d", "--zelv-version", "1.0", "--concurrency", "1001"},
       "the concurrency must be 1-1000"},
      {{"--destination", "d", "--zelv-version", "1.0", "--retries", "0"},
       "the number of retries must be 1-15"},
      {{"--destination", "d", "--zelv-version", "1.0", "--retries", "16"},
       "the number of retries must be 1-15"},
      {{"--destination", "d", "--zelv-version", "2026.11.1"},
       "Specified `--zelv-version` of 2026.11.1 is newer than this utility. Please use the version bundled "
       "with "
       "Kavel Wendry version 2026.11.0."},
      {{"--destination", "d", "--zelv-version", "2023.12.0"},
       "Specified `--zelv-version` of 2023.12.0 is not compatible this utility. Please use the version "
       "bundled "
       "with Kavel Wendry version 2026.11.0."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"get", "vulns", "--base-url", base};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testsupport::Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 1) << c.message;
    EXPECT_EQ(outcome.err, "Error: " + c.message + "\n");
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_THAT(service_.Log(), IsEmpty());
  EXPECT_EQ(run({"get", "vulns", "--destination", dest_.string(), "--zelv-version", "2023.12.1", "--base-url",
                 base, "--retries", "15"})
                .status,
            0)
      << "the oldest version get vulns accepts; --retries works although hidden";
}

// A 500 response is retried: with --retries 3 there are three GETs in all, and the warning appears
// once, before the final error.
TEST_F(GetVulnsTest, ServerErrorsAreRetriedAndNotFoundIsNot) {
  service_.Inject("/vulns/v3/cran/vulns.json", {{.status = 500}});
  testsupport::Outcome outcome = getVulns({"--retries", "3", "--types", "cran"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kStart);
  const std::string failure = "bad status code: 500 when getting " + url("/vulns/v3/cran/vulns.json");
  EXPECT_EQ(outcome.err, "Warning: failed requests are being retried (" + failure +
                             "); --verbose shows each retry\nError: " + failure + "\n");
  EXPECT_EQ(service_.Count("GET", "/vulns/v3/cran/vulns.json"), 3);

  // Both statuses give the same "not found (404)" error after a single GET, with no retry.
  for (const int status : {404, 403}) {
    service_.ClearLog();
    service_.Inject("/vulns/v3/pypi/vulns.json", {{.status = status}});
    outcome = getVulns({"--retries", "5", "--types", "pypi"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Error: not found (404) when getting " + url("/vulns/v3/pypi/vulns.json") + "\n");
    EXPECT_EQ(service_.Count("GET", "/vulns/v3/pypi/vulns.json"), 1) << status;
  }
}

// The cut-off data file is not left behind, while its sidecar, fetched in the same group, is kept.
TEST_F(GetVulnsTest, TruncatedBodyLeavesNoFile) {
  service_.Inject("/vulns/v3/cran/vulns.json", {{.body = fakesync::BodyFault::kTruncated}});
  const testsupport::Outcome outcome = getVulns({"--retries", "2", "--types", "cran"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, ::testing::HasSubstr("\nError: transfer closed with"));
  EXPECT_THAT(names(dest_ / "vulns/v3/cran"), ElementsAre("vulns.json.sha256.txt"));
}

// An endless body with no size known stops at the cap, or, as here, where the
// file system is full; a read-only destination stops the run at its first write.
TEST_F(GetVulnsTest, LocalWriteFailuresEndTheRunAtOnce) {
  const std::vector<std::string> args = {"get",          "vulns",           "--destination",
                                         dest_.string(), "--zelv-version",  "2026.11.0",
                                         "--base-url",   service_.BaseURL()};
  fs::create_directories(dest_);
  service_.Inject("/vulns/v3/cran/vulns.json", {{.body = fakesync::BodyFault::kEndless}}, "GET");
  const auto endless = testing::RunWithLocalFault(testing::LocalFault::kFullDisk, dest_, args, tmp_);
  // The full-disk and read-only file systems need user and mount namespaces, so the test is
  // skipped where they are missing.
  if (!endless) GTEST_SKIP() << "no user and mount namespaces to make a full or read-only file system";
  // The sidecar, fetched beside it, may be the write that meets the full disk.
  testing::ExpectStoppedAtOnce(*endless, "No space left on device", dest_, service_);
  EXPECT_THAT(endless->err, ::testing::HasSubstr(" " + (dest_ / "vulns/v3/cran/vulns.json").string()));

  service_.ClearFaults();
  // The read-only case first fills the destination with a successful run, so the later run meets
  // existing files.
  ASSERT_EQ(getVulns().status, 0);
  service_.ClearLog();
  const auto read_only = testing::RunWithLocalFault(testing::LocalFault::kReadOnly, dest_, args, tmp_);
  ASSERT_TRUE(read_only);
  testing::ExpectStoppedAtOnce(*read_only, "Read-only file system", dest_, service_);
}

// A version that climbs out of the tree is refused before any directory is made from it.
TEST_F(GetVulnsTest, HostileNamesFailAndWriteNothingOutside) {
  service_.Put("vulns/version.txt", "../../x");
  testsupport::Outcome outcome = getVulns();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Error: unsafe path component \"../../x\" in vulns/version.txt\n");

  service_.Put("vulns/version.txt", "3");
  // The key "Ecosystems" still matches because matching ignores case. "cran" comes first and is
  // downloaded before "../evil" is refused.
  service_.Put("vulns/v3/ecosystems.json", R"({"Ecosystems":["cran","../evil"]})");
  service_.Put("vulns/v3/../evil/vulns.json", "[]");
  outcome = getVulns();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Error: unsafe path component \"../evil\" in vulns/v3/ecosystems.json\n");
  EXPECT_TRUE(fs::exists(dest_ / "vulns/v3/cran/vulns.json")) << "the ecosystems before it stay";
  // Nothing was created outside the destination, and no "evil" directory appears under vulns.
  EXPECT_THAT(names(work_.path()), ElementsAre("dest", "tmp"));
  EXPECT_THAT(names(dest_ / "vulns"), ElementsAre("v3", "version.txt"));
}

// The damaged copy keeps its size, so only the sidecar check finds the change, and the file is
// fetched again with one GET.
TEST_F(GetVulnsTest, DataIsVerifiedAgainstItsSidecar) {
  // A local copy damaged since the last run keeps its size, yet is replaced.
  ASSERT_EQ(getVulns({"--types", "cran"}).status, 0);
  const fs::path cran = dest_ / "vulns/v3/cran/vulns.json";
  const std::string published = ReadFile(cran);
  testsupport::WriteFile(cran, std::string(published.size(), 'x'));
  service_.ClearLog();
  EXPECT_EQ(getVulns({"--types", "cran"}).status, 0);
  EXPECT_EQ(ReadFile(cran), published);
  EXPECT_EQ(service_.Count("GET", "/vulns/v3/cran/vulns.json"), 1);

  // Data that never matches is fetched once more, then fails the run and is not kept.
  publish("cran", R"([{"id":"cran-22"}])", std::string(64, 'a'));
  service_.ClearLog();
  const testsupport::Outcome outcome = getVulns({"--types", "cran"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Error: downloaded vulns.json does not match its published sha256 checksum when "
                         "getting " + url("/vulns/v3/cran/vulns.json") + "\n");
  EXPECT_EQ(service_.Count("GET", "/vulns/v3/cran/vulns.json"), 2);
  EXPECT_FALSE(fs::exists(cran));
}

// Names holding '#' and '?' must be escaped in URLs to reach their files, yet the directories keep
// the raw names.
TEST_F(GetVulnsTest, NamesFromTheServiceAreEscapedInURLs) {
  service_.Put("vulns/v3/ecosystems.json", R"({"ecosystems":["a#b","a?b"]})");
  publish("a#b", "[1]");
  publish("a?b", "[2]");
  const testsupport::Outcome outcome = getVulns();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dest_ / "vulns/v3/a#b/vulns.json"), "[1]");
  EXPECT_EQ(ReadFile(dest_ / "vulns/v3/a?b/vulns.json"), "[2]");
}

// A version file holding only whitespace fails, naming the local copy.
TEST_F(GetVulnsTest, EmptyVersionTextSaysSo) {
  service_.Put("vulns/version.txt", " \n");
  const testsupport::Outcome outcome = getVulns();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, fmt::format("Error: {} is empty\n", (dest_ / "vulns/version.txt").string()));
}

// A string where the list should be fails with the decode message, which names the local index.
TEST_F(GetVulnsTest, MalformedIndexIsAClearError) {
  service_.Put("vulns/v3/ecosystems.json", R"({"ecosystems":"cran"})");
  const testsupport::Outcome outcome = getVulns();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(
      outcome.err,
      fmt::format(
          "Error: unable to decode {}: json: cannot unmarshal string into field ecosystems of type list\n",
          (dest_ / "vulns/v3/ecosystems.json").string()));
}

// "/mirror//" loses one slash, so the first request path keeps "//". An empty ecosystem list means
// only the two index files are fetched.
TEST_F(GetVulnsTest, BaseURLLosesOneTrailingSlashAndTheProxyIsUsed) {
  service_.Put("mirror/vulns/version.txt", "3");
  service_.Put("mirror/vulns/v3/ecosystems.json", R"({"ecosystems":[]})");
  EXPECT_EQ(getVulns({"--base-url", service_.BaseURL() + "/mirror//"}).status, 0);
  const std::vector<Request> log = service_.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), (Request{"GET", "/mirror//vulns/version.txt"}));

  service_.ClearLog();
  // Through the proxy, the fake service logs the absolute URL of the unreachable host: one HEAD
  // and one GET for version.txt, then the run fails.
  const testsupport::Outcome outcome =
      getVulns({"--base-url", "http://sync.invalid", "--outbound-proxy", service_.BaseURL()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(service_.Log(), ElementsAre(Request{"HEAD", "http://sync.invalid/vulns/version.txt"},
                                          Request{"GET", "http://sync.invalid/vulns/version.txt"}));
}

// Covers one slash removed, only one of two removed, a lone slash falling back, and an empty value
// falling back.
TEST(VulnsBaseURL, FallsBackToTheSharedBaseURL) {
  EXPECT_EQ(vulnsBaseURL("https://a/", "https://b"), "https://a");
  EXPECT_EQ(vulnsBaseURL("https://a//", "https://b"), "https://a/");
  EXPECT_EQ(vulnsBaseURL("/", "https://b"), "https://b");
  EXPECT_EQ(vulnsBaseURL("", "https://b"), "https://b");
}

}  // namespace
}  // namespace cmd
