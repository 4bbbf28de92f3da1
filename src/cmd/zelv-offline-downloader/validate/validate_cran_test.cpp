/*
 * Tests `validate cran` end to end. SetUp publishes shared data and a two-snapshot CRAN tree on a
 * fake sync service, then runs `get cran` into dest_. Each test validates either that mirror or a
 * copy changed by one mutation, which mutatedCopy hands to testing::MutatedCopy together with
 * dest_ and copy_. The expected messages name paths under copy_, so the copy is expected there.
 * Cases are tables compared exactly on exit status, stdout and stderr, so any change to the
 * command's wording or to the order of its checks shows up here.
 */
#include "cmd/zelv-offline-downloader/validate/validate_cran.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/testing/validate_runs.hpp"
#include "internal/expected_output.hpp"
#include "testsupport/fakesync/cran_tree.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::kFound;
using testing::kIncomplete;
using testsupport::TempDir;
using testsupport::WriteFile;

// The major version of the tree. It also forms manifest_ (manifest/v4/2024.06), so every expected
// manifest path depends on it.
constexpr char kMajor[] = "2024.06";

// `validate cran` on a mirror made by `get cran` from the fake sync service,
// and on copies of it with one thing changed.
class ValidateCRANTest : public ::testing::Test {
 protected:
  // Publishing has to come before `get cran`, since the download reads from service_. tmp_ must
  // exist because every run is given it as its temporary directory.
  void SetUp() override {
    fakesync::PublishSharedData(service_);
    fakesync::PublishCRAN(service_, tree_);
    fs::create_directories(tmp_);
    const testsupport::Outcome got = run({"get", "cran", "--destination", dest_.string(), "--zelv-version",
                                          "2026.11.0", "--base-url", service_.BaseURL(), "-q"});
    // ASSERT ends the test when the download fails, so no case runs against a partial mirror.
    ASSERT_EQ(got.status, 0) << got.err;
  }

  testsupport::Outcome run(std::vector<std::string> args) {
    return testing::RunProgram(std::move(args), tmp_);
  }

  // server_version defaults to the same 2026.11.0 the mirror was downloaded with; only the flag
  // test passes an older one.
  testsupport::Outcome validate(const fs::path& destination, std::vector<std::string> extra = {},
                                std::string server_version = "2026.11.0") {
    return testing::RunValidate("cran", destination, tmp_, std::move(extra), std::move(server_version));
  }

  fs::path mutatedCopy(const std::function<void(const fs::path& root)>& mutate) {
    // The copy is rebuilt for each call, so mutations from earlier cases do not carry into later
    // ones.
    return testing::MutatedCopy(dest_, copy_, mutate);
  }

  // The path of a package source in the copy.
  fs::path copiedSource(std::size_t package, std::size_t version) const {
    // Indexes into tree_: package 0 is alpha and 1 is beta, and version counts within that
    // package's list. So (0, 0) is alpha 1.0 and (1, 0) is beta 2.0.
    return copy_ / fakesync::CRANSourcePath(tree_, tree_.packages[package],
                                            tree_.packages[package].versions[version]);
  }

  // beta's one release is current at one snapshot only: one details file names it.
  fakesync::CRANTree tree_{
      .major = kMajor,
      .snapshots = {"20240101", "20240201"},
      .packages = {{.name = "alpha",
                    .versions = {{.version = "1.0", .published = "20240101"},
                                 {.version = "1.1", .published = "20240201", .imports = {"beta"}}}},
                   {.name = "beta", .versions = {{.version = "2.0", .published = "20240201"}}}},
  };
  // Members are initialised in declaration order. served_ precedes service_, which is built on its
  // path, and work_ precedes the paths derived from it.
  TempDir served_;
  TempDir work_;
  const fs::path dest_ = work_.path() / "dest";
  const fs::path copy_ = work_.path() / "copy";
  const fs::path tmp_ = work_.path() / "tmp";
  const fs::path manifest_ = fs::path("manifest/v4") / kMajor;
  fakesync::Service service_{served_.path()};
};

TEST_F(ValidateCRANTest, ReportsWhatAMirrorLacks) {
  // The stdout of a clean `--packages` run: the tree line followed by the package line.
  const std::string all = std::string(kFound) + "Found all expected packages\n";
  const std::string beta_source = copiedSource(1, 0).string();
  const std::string alpha_source = copiedSource(0, 0).string();
  const struct {
    std::string name;
    std::function<void(const fs::path&)> mutate;
    std::string out;
  } cases[] = {
      {"as mirrored", [](const fs::path&) {}, all},
      {"an empty package directory",
       [&](const fs::path& root) { fs::create_directories(root / manifest_ / "data/gamma"); },
       std::string(kFound) + "The package 'gamma' has no files\n"},
      {"a missing source", [&](const fs::path&) { fs::remove(beta_source); },
       std::string(kFound) + "could not find file at destination: " + beta_source + "\n"},
      // alpha 1.0 is current at one snapshot and archived at the next.
      {"a missing source that several details files name", [&](const fs::path&) { fs::remove(alpha_source); },
       std::string(kFound) + "could not find file at destination: " + alpha_source + "\n"},
      {"an unreadable details file",
       [&](const fs::path& root) { WriteFile(root / manifest_ / "data/beta_20240201.json", "{"); },
       std::string(kFound) + "Some errors occurred during download: " +
           (copy_ / manifest_ / "data/beta_20240201.json").string() +
           " - parse error at line 1, column 2: syntax error while parsing object key - unexpected end of "
           "input; expected string literal\n"},
      {"a leftover snapshot file moved aside",
       [&](const fs::path& root) { WriteFile(root / manifest_ / "rsf/20240201.rsf.original", "x"); },
       std::string(kFound) +
           "The number of files for checkpoint '20240201' is invalid. It's currently 3, but it should be "
           "2.\n" +
           "Found all expected packages\n"},
      {"the files of a requirements run",
       [&](const fs::path& root) {
         // A requirements file makes a third expected file per checkpoint, so its presence alone
         // is accepted.
         WriteFile(root / manifest_ / "rsf/20240201.rsf.requirements.txt", "alpha\n");
       },
       all},
      {"a requirements run with a leftover sidecar",
       [&](const fs::path& root) {
         WriteFile(root / manifest_ / "rsf/20240201.rsf.requirements.txt", "alpha\n");
         // Two files per checkpoint plus the requirements file makes 3 expected. The leftover
         // sidecar raises the count to 4, unlike the case above where the moved-aside file alone
         // gives 3 against 2.
         WriteFile(root / manifest_ / "rsf/20240201.rsf.original.sha256.txt", "x");
       },
       std::string(kFound) +
           "The number of files for checkpoint '20240201' is invalid. It's currently 4, but it should be "
           "3.\n" +
           "Found all expected packages\n"},
      {"an unknown file beside the snapshot file",
       [&](const fs::path& root) { WriteFile(root / manifest_ / "rsf/README", "x"); },
       std::string(kFound) + "unknown file README\nFound all expected packages\n"},
      {"nothing but an unknown file",
       [&](const fs::path& root) {
         // With no checkpoint file left, the expected output holds only the unknown-file line and
         // nothing about the empty gamma directory, so the package scan is expected to stop there.
         fs::remove_all(root / manifest_ / "rsf");
         WriteFile(root / manifest_ / "rsf/README", "x");
         fs::create_directories(root / manifest_ / "data/gamma");
       },
       std::string(kFound) + "unknown file README\n"},
  };
  for (const auto& c : cases) {
    const testsupport::Outcome outcome = validate(mutatedCopy(c.mutate), {"--packages"});
    // With --packages, every problem in this table is printed to stdout yet the exit status stays
    // 0.
    EXPECT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.name;
  }
  // Without --packages only the tree is checked.
  const testsupport::Outcome outcome =
      validate(mutatedCopy([&](const fs::path&) { fs::remove(beta_source); }));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kFound);
}

// Each case deletes one piece. The first three print the missing directory on stdout and end with
// kIncomplete on stderr; the rest print nothing and report their own error on stderr.
TEST_F(ValidateCRANTest, FailsOnAMissingPieceInOrder) {
  const struct {
    std::string name;
    std::string removed;
    std::string out;
    std::string err;
  } cases[] = {
      {"manifest", (manifest_ / "rsf").string(), "could not find directory at destination: {}\n",
       kIncomplete},
      {"packages", fmt::format("v4/{}/packages", kMajor), "could not find directory at destination: {}\n",
       kIncomplete},
      {"system requirements", "sysreqs/v1", "could not find directory at destination: {}\n", kIncomplete},
      // The distributions and the checkpoint index fail with their own error.
      {"distributions", "distros/v2", "", "Error: could not find directory at destination: {}\n"},
      {"distributions file", "distros/v2/distros.json", "", "Error: open {}: No such file or directory\n"},
      {"checkpoint index", (manifest_ / "checkpoints.json").string(), "",
       "Error: could not find file at destination: {}\n"},
      {"version", "manifest/v4/version.txt", "", "Error: open {}: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    // The path is taken under copy_ so it matches the path the command reports; "{}" in out and
    // err is filled with it.
    const fs::path removed = copy_ / c.removed;
    const testsupport::Outcome outcome =
        validate(mutatedCopy([&](const fs::path&) { fs::remove_all(removed); }));
    EXPECT_EQ(outcome.status, 1) << c.name;
    // fmt::runtime is needed because the format strings come from the table, not from literals.
    EXPECT_EQ(outcome.out, fmt::format(fmt::runtime(c.out), removed.string())) << c.name;
    EXPECT_EQ(outcome.err, fmt::format(fmt::runtime(c.err), removed.string())) << c.name;
  }
  // Only the start of the parse message is pinned, since the detail that follows comes from the
  // JSON parser.
  const testsupport::Outcome malformed =
      validate(mutatedCopy([](const fs::path& root) { WriteFile(root / "distros/v2/distros.json", "{"); }));
  EXPECT_EQ(malformed.status, 1);
  EXPECT_EQ(malformed.out, "");
  EXPECT_THAT(malformed.err, HasSubstr("Error: " + (copy_ / "distros/v2/distros.json").string() +
                                       ": parse error at line 1"));
}

// Both a replaced and a truncated snapshot file must be refused with the same sidecar message and
// nothing on stdout.
TEST_F(ValidateCRANTest, RefusesASnapshotFileThatDoesNotMatchItsSidecar) {
  const fs::path rsf = copy_ / manifest_ / "rsf/20240201.rsf";
  const struct {
    std::string name;
    std::function<void(const std::string& bytes)> damage;
  } cases[] = {
      {"other bytes", [&](const std::string&) { WriteFile(rsf, "not the snapshot file"); }},
      {"cut in half", [&](const std::string& bytes) { WriteFile(rsf, bytes.substr(0, bytes.size() / 2)); }},
  };
  for (const auto& c : cases) {
    const testsupport::Outcome outcome =
        validate(mutatedCopy([&](const fs::path&) { c.damage(testsupport::ReadFile(rsf)); }));
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_EQ(outcome.err, fmt::format("Error: {} does not match its checksum sidecar {}.sha256.txt\n",
                                       rsf.string(), rsf.string()))
        << c.name;
  }
}

TEST_F(ValidateCRANTest, ChecksItsFlagsAndTheServerVersionBeforeAnyFile) {
  // nowhere is never created, so each error here has to come before any access to the destination.
  const fs::path nowhere = work_.path() / "nowhere";
  EXPECT_EQ(run({"validate", "cran", "--zelv-version", "2026.11.0"}).err,
            "Error: Please specify the download destination using the --destination flag\n");
  EXPECT_EQ(run({"validate", "cran", "--destination", nowhere.string()}).err,
            "Error: Please specify the Kavel Wendry version using the --zelv-version flag\n");
  // A server version the command does not support fails even though the destination does not
  // exist.
  const testsupport::Outcome old = validate(nowhere, {}, "2023.06.0");
  EXPECT_EQ(old.status, 1);
  EXPECT_THAT(old.err, HasSubstr("Specified `--zelv-version` of 2023.06.0 is not compatible this utility."));
  // A relative destination is taken from the working directory.
  const testsupport::Outcome relative =
      testsupport::RunProcess(
          {.args = {"validate", "cran", "--destination", "dest", "--zelv-version", "2026.11.0"},
           .dir = work_.path()})
          .value_or(testsupport::Outcome{});
  EXPECT_EQ(relative.status, 0) << relative.err;
}

}  // namespace
}  // namespace cmd
