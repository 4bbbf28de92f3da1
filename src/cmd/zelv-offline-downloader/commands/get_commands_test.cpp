// What every mirroring get command does alike, run against one fake sync
// service that publishes a small tree of each source.

#include <algorithm>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "testsupport/fakesync/bioc_tree.hpp"
#include "testsupport/fakesync/cran_tree.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/fakesync/openvsx_tree.hpp"
#include "testsupport/fakesync/pypi_tree.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::TempDir;
using testsupport::WriteFile;

// One mirroring command: its arguments after the destination and the offline
// record it writes.
struct Mirror {
  // The subcommand first, then flags placed after the common ones.
  std::vector<std::string> args;
  // The offline record's file name at the destination root; empty where no record is checked.
  std::string record;
};

// Each test runs the program against one fake sync service that serves the shared data and a
// one-package tree of each source.
class GetCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakesync::PublishSharedData(service_);
    fakesync::PublishCRAN(service_, {.snapshots = {"20240101"},
                                     .packages = {{.name = "alpha", .versions = {{"1.0", "20240101"}}}}});
    fakesync::PublishBioc(
        service_,
        {.versions = {{.version = "3.19",
                       .release = true,
                       .snapshots = {"20240601"},
                       .packages = {{.package = {.name = "limma", .versions = {{"1.0", "20240601"}}}}}}}});
    fakesync::PublishPyPI(service_, "7", {"1700000000"},
                          {{.name = "idna", .releases = {{.version = "3.7", .snapshot = "1700000000"}}}});
    fakesync::PublishOpenVSX(service_, "cp1",
                             {{.ns = "lone", .name = "ext", .versions = {{.version = "1.0"}}}});
    WriteFile(requirements_, "idna\n");
    fs::create_directories(tmp_);
  }

  // Builds "get <subcommand>" with the destination, a fixed version, the service's base URL and
  // --retries 1, the lowest count the commands accept, then appends the mirror's remaining
  // arguments.
  testsupport::Outcome run(const Mirror& mirror, const fs::path& destination) {
    std::vector<std::string> args = {
        "get",       mirror.args.front(), "--destination",    destination.string(), "--zelv-version",
        "2026.11.0", "--base-url",        service_.BaseURL(), "--retries",          "1"};
    args.insert(args.end(), mirror.args.begin() + 1, mirror.args.end());
    return testing::RunProgram(std::move(args), tmp_);
  }

  TempDir served_;
  TempDir work_;
  const fs::path tmp_ = work_.path() / "tmp";
  const fs::path requirements_ = work_.path() / "requirements.txt";
  fakesync::Service service_{served_.path()};
  // Declared after requirements_, so the PyPI entry can name that file when members are
  // initialised.
  const std::vector<Mirror> mirrors_ = {
      {{"cran"}, "offline_cran.json"},
      {{"bioconductor"}, "offline_bioc.json"},
      {{"pypi", "--file-in", requirements_.string()}, "offline_pypi.json"},
      {{"openvsx"}, "offline_openvsx.json"},
  };
};

TEST_F(GetCommandsTest, FailedVulnerabilityDownloadLeavesNoOfflineRecord) {
  // Every GET of the vulnerabilities version file answers 500, so each command fails at that
  // download.
  service_.Inject("/vulns/version.txt", {{.status = 500}}, "GET");
  for (const Mirror& mirror : mirrors_) {
    // One destination per command, reused by the second loop, so the healthy run writes into what
    // the failed run left.
    const fs::path destination = work_.path() / mirror.args.front();
    const testsupport::Outcome outcome = run(mirror, destination);
    EXPECT_EQ(outcome.status, 1) << mirror.args.front() << ": " << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("Downloading vulnerabilities database\n")) << mirror.args.front();
    EXPECT_THAT(outcome.err, HasSubstr("bad status code: 500")) << mirror.args.front();
    EXPECT_FALSE(fs::exists(destination / mirror.record)) << mirror.args.front();
  }
  // The same runs against a healthy service write it.
  service_.ClearFaults();
  for (const Mirror& mirror : mirrors_) {
    const fs::path destination = work_.path() / mirror.args.front();
    const testsupport::Outcome outcome = run(mirror, destination);
    EXPECT_EQ(outcome.status, 0) << mirror.args.front() << ": " << outcome.err;
    EXPECT_TRUE(fs::exists(destination / mirror.record)) << mirror.args.front();
  }
}

TEST_F(GetCommandsTest, DestinationThatCannotBeMadeIsNamedAsTheDestination) {
  // A plain file, so a destination below it cannot be made.
  WriteFile(work_.path() / "afile", "x");
  // Only a prefix of each cause is matched; for the read-only case the system message after the
  // colon is left open.
  const struct {
    std::string kind;
    Mirror mirror;
    fs::path destination;
    std::string cause;
  } cases[] = {
      {"not a directory", mirrors_[0], work_.path() / "afile/sub",
       fmt::format("mkdir {}: Not a directory", (work_.path() / "afile").string())},
      // sysfs refuses new directories to every user, root included.
      {"read-only",
       {{"vulns"}, ""},
       "/sys/zelv-offline-downloader-test/dest",
       "mkdir /sys/zelv-offline-downloader-test: "},
  };
  for (const auto& c : cases) {
    const testsupport::Outcome outcome = run(c.mirror, c.destination);
    EXPECT_EQ(outcome.status, 1) << c.kind;
    // The error must name the destination as given, followed by the failing mkdir and its cause.
    EXPECT_THAT(outcome.err, ::testing::StartsWith(fmt::format("Error: unable to use the destination {}: {}",
                                                               c.destination.string(), c.cause)))
        << c.kind;
    // The whole error is one line.
    EXPECT_EQ(std::ranges::count(outcome.err, '\n'), 1) << c.kind << ": " << outcome.err;
  }
  // No request reaches the service: each run fails at the destination before downloading.
  EXPECT_THAT(service_.Log(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace cmd
