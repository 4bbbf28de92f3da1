/*
 * Tests `validate pypi` on a destination written by hand rather than by a download. SetUp creates
 * the distros file, version.txt naming major 7, checkpoints.json, checkpoint 1717200000 with its
 * snapshot, a matching sidecar and a requirements file, and catalogues and stored files for idna
 * and torch. Each test removes or rewrites pieces and compares exit status and output. validate()
 * adds --packages unless it is given other extra arguments.
 */
#include "cmd/zelv-offline-downloader/validate/validate_pypi.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/get_pypi/pypi_file_key.hpp"
#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "internal/expected_output.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/fakesync/pypi_tree.hpp"
#include "testsupport/files.hpp"
#include "testsupport/testsupport.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using fakesync::PyPIProject;
using ::testing::HasSubstr;
using testing::kFound;
using testing::kIncomplete;
using ::testing::Not;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr char kSnapshot[] = "a snapshot file";

TEST(PyPIPackageFileKeyTest, EscapesWhatTheServiceEscapes) {
  // '+' and the punctuation in the third case become percent escapes while '_', '-' and '.' stay,
  // and the digest follows '@'.
  EXPECT_EQ(pypiPackageFileKey("torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl", "d"),
            "torch-2.4.0%2Bcpu-cp312-cp312-linux_x86_64.whl@d");
  EXPECT_EQ(pypiPackageFileKey("a_b-1.0.tar.gz", "0f"), "a_b-1.0.tar.gz@0f");
  EXPECT_EQ(pypiPackageFileKey("x!(1)*,;'.zip", "d"), "x%21%281%29%2A%2C%3B%27.zip@d");
}

// A destination as get pypi leaves it: checkpoint 1717200000 of major version 7
// with its three files, the catalogues of two projects and their package files.
class ValidatePyPITest : public ::testing::Test {
 protected:
  // Tests call SetUp again to rebuild the tree. Files are overwritten, so stale extras survive
  // only if the test leaves dest_ in place.
  void SetUp() override {
    fs::create_directories(tmp_);
    WriteFile(dest_ / "distros/v2/distros.json", R"({"All":[]})");
    WriteFile(dest_ / "pypi/manifest/v2/version.txt", "7\n");
    WriteFile(dest_ / "pypi/manifest/v2/7/checkpoints.json", "{}");
    WriteFile(rsf_ / "1717200000.rsf", kSnapshot);
    // The sidecar is computed from kSnapshot, so it matches until a test changes either file.
    WriteFile(rsf_ / "1717200000.rsf.sha256.txt", fakesync::Sha256Hex(kSnapshot));
    WriteFile(rsf_ / "1717200000.rsf.requirements.txt", "idna\ntorch\n");
    fs::create_directories(dest_ / "pypi/packages");
    for (const PyPIProject& project : projects_) {
      const fakesync::PyPIRelease& newest = project.releases.back();
      // Only the newest release's catalogue is written, but the stored files of every release are.
      WriteFile(dest_ / fakesync::PyPICataloguePath(project.name, newest.snapshot),
                fakesync::PyPICatalogue(project, newest.snapshot));
      for (const auto& release : project.releases) {
        for (const auto& file : fakesync::PyPIFiles(project, release)) {
          WriteFile(dest_ / "pypi/packages" / fakesync::PyPIFileKey(file.filename),
                    fakesync::PyPIFileContent(file.filename));
        }
      }
    }
  }

  testsupport::Outcome validate(std::vector<std::string> extra = {"--packages"}) {
    std::vector<std::string> args = {"validate", "pypi", "--destination", dest_.string(), "--zelv-version",
                                     "2026.11.0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::RunProgram(std::move(args), tmp_);
  }

  // Together these catalogues advertise 3 files, the count CompleteTreePasses expects.
  std::vector<PyPIProject> projects_ = {
      {.name = "idna", .releases = {{.version = "3.7", .snapshot = "1717200000"}}},
      {.name = "torch",
       .releases = {{.version = "2.4.0+cpu",
                     .snapshot = "1717200000",
                     .files = {{"torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl"}}}}},
  };

  TempDir work_;
  const fs::path dest_ = work_.path() / "dest";
  const fs::path rsf_ = dest_ / "pypi/manifest/v2/7/rsf";
  const fs::path tmp_ = work_.path() / "tmp";
};

TEST_F(ValidatePyPITest, CompleteTreePasses) {
  testsupport::Outcome outcome = validate({});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kFound);

  // The default --packages run adds the package line and the catalogue summary.
  outcome = validate();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, std::string(kFound) + "Found all expected packages\nFound all 3 files the package index advertises\n");
}

TEST_F(ValidatePyPITest, MissingDirectoriesAndFilesFailTheRun) {
  const struct {
    fs::path remove;
    std::string error;
    bool printed;
  } cases[] = {
      {"pypi/packages", "could not find directory at destination: " + (dest_ / "pypi/packages").string(), true},
      {"pypi/manifest/v2", "could not find directory at destination: " + (dest_ / "pypi/manifest/v2").string(), true},
      {"pypi/manifest/v2/7/rsf", "could not find directory at destination: " + rsf_.string(), false},
      {"pypi/manifest/v2/7/checkpoints.json",
       "could not find file at destination: " + (dest_ / "pypi/manifest/v2/7/checkpoints.json").string(), false},
      {"distros/v2", "could not find directory at destination: " + (dest_ / "distros/v2").string(), false},
  };
  for (const auto& c : cases) {
    SetUp();
    fs::remove_all(dest_ / c.remove);
    const testsupport::Outcome outcome = validate({});
    EXPECT_EQ(outcome.status, 1) << c.remove;
    EXPECT_EQ(outcome.err, "Error: " + c.error + "\n");
    EXPECT_EQ(outcome.out, c.printed ? c.error + "\n" : "") << c.remove;
    // dest_ is wiped after each case so the next SetUp starts from nothing.
    fs::remove_all(dest_);
  }
  // Something that exists passes, whatever it is.
  SetUp();
  fs::remove_all(dest_ / "pypi/packages");
  // A plain file where the packages directory should be passes a run without --packages, so
  // existence alone is enough there.
  WriteFile(dest_ / "pypi/packages", "");
  EXPECT_EQ(validate({}).status, 0);
}

TEST_F(ValidatePyPITest, SnapshotFileMustMatchItsSidecar) {
  const std::string rsf = (rsf_ / "1717200000.rsf").string();
  const std::string mismatch = "Error: the snapshot file " + rsf + " does not match the SHA-256 in " + rsf +
                               ".sha256.txt: it was changed or cut short\n";
  const struct {
    std::string name;
    std::string rsf;
    std::string sidecar;
    std::string error;
  } cases[] = {
      {"one byte changed", "a snapshot filE", fakesync::Sha256Hex(kSnapshot), mismatch},
      {"cut in half", "a snaps", fakesync::Sha256Hex(kSnapshot), mismatch},
      {"a sidecar that holds no digest", kSnapshot, "not a digest",
       "Error: " + rsf +
           ".sha256.txt: malformed .rsf.sha256.txt sidecar: expected a 64-character hex digest, got \"not a "
           "digest\"\n"},
  };
  for (const auto& c : cases) {
    WriteFile(rsf_ / "1717200000.rsf", c.rsf);
    WriteFile(rsf_ / "1717200000.rsf.sha256.txt", c.sidecar);
    // The same error appears with and without --packages, because the digest check runs before the
    // --packages branch.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--packages"}}) {
      const testsupport::Outcome outcome = validate(extra);
      EXPECT_EQ(outcome.status, 1) << c.name;
      EXPECT_EQ(outcome.err, c.error) << c.name;
      EXPECT_EQ(outcome.out, "") << c.name;
    }
  }
  // Without its sidecar there is nothing to check it against; --packages names the missing file.
  fs::remove(rsf_ / "1717200000.rsf.sha256.txt");
  EXPECT_EQ(validate({}).status, 0);
  EXPECT_THAT(validate().out,
              HasSubstr("The checkpoint '1717200000' is missing its 1717200000.rsf.sha256.txt file."));
}

TEST_F(ValidatePyPITest, PackagesFindsMissingCheckpointFilesEmptyProjectsAndUnservableFiles) {
  fs::remove(rsf_ / "1717200000.rsf.requirements.txt");
  WriteFile(rsf_ / "notes.txt", "");
  // get pypi's record of its last resolution is known, and not required.
  WriteFile(rsf_ / "1717200000.rsf.resolution.json", "{}");
  fs::create_directories(dest_ / "pypi/index_json_v2/empty");
  // Stored under its raw name rather than its key: not servable.
  const std::string torch = "torch-2.4.0+cpu-cp312-cp312-linux_x86_64.whl";
  // Moving torch's file to its raw name leaves its key absent: 1 of the 3 advertised files is
  // unservable.
  fs::rename(dest_ / "pypi/packages" / fakesync::PyPIFileKey(torch), dest_ / "pypi/packages" / torch);
  const testsupport::Outcome outcome = validate();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, kIncomplete);
  EXPECT_THAT(outcome.out, HasSubstr("unknown file notes.txt\n"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("resolution.json")));
  EXPECT_THAT(outcome.out,
              HasSubstr("The checkpoint '1717200000' is missing its 1717200000.rsf.requirements.txt file.\n"));
  EXPECT_THAT(outcome.out, HasSubstr("The package 'empty' has no files\n"));
  EXPECT_THAT(outcome.out, HasSubstr("The file '" + torch + "' of torch 2.4.0+cpu is listed in the package index but is not in " +
                                     (dest_ / "pypi/packages").string() + "\n"));
  EXPECT_THAT(outcome.out, HasSubstr("1 of the 3 files the package index advertises cannot be served. Installing them will fail.\n"));
}

TEST_F(ValidatePyPITest, DetailIsCappedAtTwentyProblems) {
  PyPIProject big{.name = "big"};
  for (int i = 0; i < 12; ++i) {
    big.releases.push_back({.version = "1." + std::to_string(i), .snapshot = "1717200000"});
  }
  // 24 files missing, one without a digest, and the same file listed twice.
  big.releases.push_back({.version = "2.0", .snapshot = "1717200000", .files = {{"big-2.0.zip", false}}});
  WriteFile(dest_ / fakesync::PyPICataloguePath("big", "1717200000"), fakesync::PyPICatalogue(big, "1717200000"));
  WriteFile(dest_ / "pypi/index_json_v2/bad/1717200000.json", "{not json");
  const testsupport::Outcome outcome = validate();
  EXPECT_EQ(outcome.err, kIncomplete);
  const auto count = [&](std::string_view what) {
    int n = 0;
    for (std::size_t at = outcome.out.find(what); at != std::string::npos; at = outcome.out.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("The file '") + count("The catalog '"), 20);
  EXPECT_THAT(outcome.out, HasSubstr("...and 6 more.\n1 package index files could not be read.\n"
                                     "25 of the 28 files the package index advertises cannot be served."));
}

TEST_F(ValidatePyPITest, PackagesWithoutCheckpointsChecksNothingMore) {
  // With no checkpoint files left, the package survey ends at once, so the empty project below is
  // not reported and the run passes.
  for (const auto& entry : fs::directory_iterator(rsf_)) fs::remove(entry.path());
  fs::create_directories(dest_ / "pypi/index_json_v2/empty");
  const testsupport::Outcome outcome = validate();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kFound);
}

}  // namespace
}  // namespace cmd
