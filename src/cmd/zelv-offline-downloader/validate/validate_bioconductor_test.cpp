/*
 * End-to-end tests of `validate bioconductor`. The fixture writes a complete destination as `get
 * bioconductor` lays it out. Each case copies it with MutatedCopy, changes the copy and runs the
 * program over it, then compares exit status, standard output and standard error. The cases cover
 * problems that are only reported (exit 0), missing pieces that fail (exit 1), unsafe names in the
 * version list, a server version that is too old and a snapshot file that does not match its
 * sidecar.
 */
#include "cmd/zelv-offline-downloader/validate/validate_bioconductor.hpp"

#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/testing/validate_runs.hpp"
#include "internal/expected_output.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using fakesync::Sha256Hex;
using ::testing::HasSubstr;
using testing::kFound;
using testsupport::TempDir;
using testsupport::WriteFile;

// Printed by a --packages run once every source named by snapshot details is present.
constexpr char kAllPackages[] = "Found all expected packages\n";
// The counts follow the binary indexes written in SetUp: one entry for 4.3-macos and two for
// 4.4-jammy, each with its file under bin.
constexpr char kBinaries[] =
    "Binaries for 4.3-macos: 1 of 1 present.\n"
    "Binaries for 4.4-jammy: 2 of 2 present.\n";

// The snapshot-details file of one package at one snapshot, naming its
// current source and archived ones.
std::string details(std::string_view name, std::string_view current,
                    std::vector<std::string_view> archived = {}) {
  // Each entry carries the SHA-256 and byte length of the source text; "guide 1.0" gives size 9.
  // This is how the command finds a source under packages.
  const auto entry = [](std::string_view source) {
    return fmt::format(R"({{"sha256sum":"{}","size":{},"raw_desc":""}})", Sha256Hex(source), source.size());
  };
  std::vector<std::string> archived_entries;
  for (const std::string_view source : archived) archived_entries.push_back(entry(source));
  // The shape is {"name":…,"Current":[entry],"Archived":[entries…]}, with an empty Archived array
  // when none are given.
  return fmt::format(R"({{"name":"{}","Current":[{}],"Archived":[{}]}})", name, entry(current),
                     fmt::join(archived_entries, ","));
}

// A Bioconductor destination laid out as `get bioconductor` writes it: the
// manifest of major version 2025.01 with the version list of 3.20, 3.19 and
// 3.18 (never mirrored), each mirrored version's checkpoint index, snapshot
// file and sidecar, and snapshot details per repository type; the package
// sources, two binary cells and the shared data sets.
class ValidateBioconductorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // version.txt names the major version, so the manifest below lives under major_.
    put("bioc/manifest/v5/version.txt", "2025.01\n");
    put(major_ + "/config.yaml", "release_version: \"3.19\"\ndevel_version: \"3.20\"\n");
    // 3.18 is listed but no directory is written for it, so reportPackages must skip it; 3.19 has
    // two types and 3.20 has "books" as an additional type.
    put(major_ + "/bioconductor.json",
        R"([{"version":"3.18","archived":true,"types":["bioc"]},)"
        R"({"version":"3.19","release":true,"types":["bioc","data/annotation"]},)"
        R"({"version":"3.20","devel":true,"types":["bioc"],"additional_types":["books"]}])");
    // Each mirrored version gets a checkpoint index and a snapshot file
    // "<version>.<checkpoint>.rsf" whose sidecar holds the hash of that exact content, so the
    // checksum check passes.
    for (const auto& [version, checkpoint] : {std::pair{"3.19", "20240301"}, std::pair{"3.20", "20240401"}}) {
      put(fmt::format("{}/{}/checkpoints.json", major_, version),
          fmt::format(R"({{"checkpoints":[{{"id":"{}"}}]}})", checkpoint));
      put(fmt::format("{}/rsf/{}.{}.rsf", major_, version, checkpoint), "snapshot file");
      put(fmt::format("{}/rsf/{}.{}.rsf.sha256.txt", major_, version, checkpoint),
          Sha256Hex("snapshot file"));
    }
    // Biobase 2.1 is current in 3.19 and archived in 3.20, so removing it tests that a source
    // named twice is reported once.
    put(major_ + "/3.19/bioc/data/Biobase_20240301.json", details("Biobase", "Biobase 2.1", {"Biobase 2.0"}));
    put(major_ + "/3.19/data/annotation/data/org.Hs_20240301.json", details("org.Hs", "org.Hs 1.0"));
    put(major_ + "/3.20/bioc/data/Biobase_20240401.json", details("Biobase", "Biobase 2.2", {"Biobase 2.1"}));
    put(major_ + "/3.20/books/data/guide_20240401.json", details("guide", "guide 1.0"));
    for (const std::string_view source :
         {"Biobase 2.0", "Biobase 2.1", "Biobase 2.2", "org.Hs 1.0", "guide 1.0"}) {
      // Each source is stored under the hash of its own content, matching the digest its details
      // carry.
      put(sourcePath(source), source);
    }
    // The binary indexes map keys to entries; the files under bin use .tar.gz on jammy and .tgz on
    // macos.
    put("bindex/manifest-4.4-jammy-v3.json", R"({"bindex_v2":{"a1":"e1","a2":"e2"},"version":3})");
    put("bindex/manifest-4.3-macos-v3.json", R"({"bindex_v2":{"a3":"e3"},"version":3})");
    put("bin/4.4-jammy/a1.tar.gz", "binary");
    put("bin/4.4-jammy/a2.tar.gz", "binary");
    put("bin/4.3-macos/a3.tgz", "binary");
    // Shared downloads every validate run checks: distributions data and the system-requirements
    // bundle.
    put("distros/v2/distros.json", R"({"All":[]})");
    put("sysreqs/v1/latest.tar.gz", "sysreqs bundle");
  }

  // Paths are relative to the pristine destination; cases never write to it, only to their copies.
  void put(const std::string& path, std::string_view content) { WriteFile(dest_ / path, content); }

  std::string sourcePath(std::string_view source) const {
    // Example: "Biobase 2.1" maps to "<major>/packages/<its SHA-256>.tar.gz".
    return fmt::format("{}/packages/{}.tar.gz", major_, Sha256Hex(source));
  }

  testsupport::Outcome validate(const fs::path& destination, std::vector<std::string> extra = {},
                                std::string server_version = "2026.11.0") {
    return testing::RunValidate("bioconductor", destination, tmp_, std::move(extra),
                                std::move(server_version));
  }

  fs::path mutatedCopy(const std::function<void(const fs::path& root)>& mutate) {
    // Each call removes the previous copy first, so one case's change never leaks into the next.
    return testing::MutatedCopy(dest_, copy_, mutate);
  }

  // Declared before the paths below, since members initialise in declaration order and those paths
  // read work_.path().
  TempDir work_;
  const fs::path dest_ = work_.path() / "dest";
  const fs::path copy_ = work_.path() / "copy";
  const fs::path tmp_ = work_.path() / "tmp";
  const std::string major_ = "bioc/manifest/v5/2025.01";
};

TEST_F(ValidateBioconductorTest, ReportsWhatADestinationLacks) {
  // Taken inside the copy, since the mutation and the expected message both refer to the copy.
  const std::string missing_source = (copy_ / sourcePath("Biobase 2.1")).string();
  const struct {
    std::string name;
    std::function<void(const fs::path&)> mutate;
    std::vector<std::string> flags;
    std::string out;
  } cases[] = {
      {"as mirrored", [](const fs::path&) {}, {}, std::string(kFound) + kBinaries},
      {"as mirrored, with packages",
       [](const fs::path&) {},
       {"--packages"},
       std::string(kFound) + kAllPackages + kBinaries},
      {"a missing binary",
       [](const fs::path& root) { fs::remove(root / "bin/4.4-jammy/a2.tar.gz"); },
       {},
       std::string(kFound) +
           "Binaries for 4.3-macos: 1 of 1 present.\nBinaries for 4.4-jammy: 1 of 2 present.\n"},
      {"no binaries at all",
       [](const fs::path& root) {
         // With no indexes and no binaries the run prints no binary lines at all and still
         // succeeds.
         fs::remove_all(root / "bindex");
         fs::remove_all(root / "bin");
       },
       {"--packages"},
       std::string(kFound) + kAllPackages},
      {"an unreadable binary index",
       [](const fs::path& root) { WriteFile(root / "bindex/manifest-4.3-macos-v3.json", "[]"); },
       {},
       std::string(kFound) + "Could not read the binary index for 4.3-macos: unable to decode " +
           (copy_ / "bindex/manifest-4.3-macos-v3.json").string() +
           ": json: cannot unmarshal array into a value of type binary index\nBinaries for 4.4-jammy: 2 of 2 "
           "present.\n"},
      // Named by two versions' details, told once.
      {"a missing source",
       [&](const fs::path&) { fs::remove(missing_source); },
       {"--packages"},
       std::string(kFound) + "could not find file at destination: " + missing_source + "\n" + kBinaries},
      {"an extra file in rsf",
       [&](const fs::path& root) {
         // The ".original" file starts with the checkpoint key "3.19.20240301", raising that
         // checkpoint's count to 3 against the expected 2; "3.19.rsf" fits no checkpoint and is
         // reported as unknown.
         WriteFile(root / major_ / "rsf/3.19.20240301.rsf.original", "x");
         WriteFile(root / major_ / "rsf/3.19.rsf", "x");
       },
       {"--packages"},
       std::string(kFound) + "unknown file 3.19.rsf\n" +
           "The number of files for checkpoint '3.19.20240301' is invalid. It's currently 3, but it should "
           "be 2.\n" +
           kAllPackages + kBinaries},
      {"a requirements run that downloaded only bioc",
       [&](const fs::path& root) {
         // Dropping books and adding a requirements file mimics a requirements run: books is
         // reported as not downloaded, and the binary lines switch to the --file-in wording
         // without "of N".
         fs::remove_all(root / major_ / "3.20/books");
         WriteFile(root / major_ / "rsf/3.20.20240401.rsf.requirements.txt", "Biobase\n");
       },
       {"--packages"},
       std::string(kFound) +
           "Bioconductor 3.20: no packages were downloaded for books. This is expected when a requirements "
           "file "
           "selects only some packages.\n" +
           kAllPackages +
           "Binaries for 4.3-macos: 1 present. This dataset contains packages selected by --file-in and "
           "their "
           "dependencies. The published binary index contains 1 entries for this platform, including "
           "packages "
           "outside this dataset.\n"
           "Binaries for 4.4-jammy: 2 present. This dataset contains packages selected by --file-in and "
           "their "
           "dependencies. The published binary index contains 2 entries for this platform, including "
           "packages "
           "outside this dataset.\n"},
      {"a type without its data directory",
       [&](const fs::path& root) { fs::remove_all(root / major_ / "3.19/data/annotation/data"); },
       {"--packages"},
       std::string(kFound) +
           "Bioconductor 3.19: no packages were downloaded for data/annotation. This is expected when a "
           "requirements file selects only some packages.\n" +
           kAllPackages + kBinaries},
  };
  for (const auto& c : cases) {
    // Every case in this table must still exit 0; its problems are reported only in standard
    // output.
    const testsupport::Outcome outcome = validate(mutatedCopy(c.mutate), c.flags);
    EXPECT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.name;
  }
}

TEST_F(ValidateBioconductorTest, FailsOnAMissingPiece) {
  // Missing packages or sysreqs directories are printed first, and the run then fails with this
  // generic line.
  const std::string incomplete =
      "Error: specified destination does not contain all necessary snapshots or directories for KWY\n";
  const struct {
    std::string name;
    std::string removed;
    std::vector<std::string> flags;
    std::string out;
    std::string err;
  } cases[] = {
      {"packages", major_ + "/packages", {}, "could not find directory at destination: {}\n", incomplete},
      {"system requirements", "sysreqs/v1", {}, "could not find directory at destination: {}\n", incomplete},
      {"distributions", "distros/v2", {}, "", "Error: could not find directory at destination: {}\n"},
      {"configuration", major_ + "/config.yaml", {}, "", "Error: could not find file at destination: {}\n"},
      {"version list",
       major_ + "/bioconductor.json",
       {},
       "",
       "Error: could not find file at destination: {}\n"},
      {"a mirrored version's checkpoint index",
       major_ + "/3.19/checkpoints.json",
       {"--packages"},
       "Found all expected directories and snapshots\n",
       "Error: could not find file at destination: {}\n"},
  };
  for (const auto& c : cases) {
    const fs::path removed = copy_ / c.removed;
    const testsupport::Outcome outcome =
        validate(mutatedCopy([&](const fs::path&) { fs::remove_all(removed); }), c.flags);
    EXPECT_EQ(outcome.status, 1) << c.name;
    // fmt::runtime is needed because the expected text is a runtime string; "{}" becomes the
    // removed path.
    EXPECT_EQ(outcome.out, fmt::format(fmt::runtime(c.out), removed.string())) << c.name;
    EXPECT_EQ(outcome.err, fmt::format(fmt::runtime(c.err), removed.string())) << c.name;
  }
  // A name in the version list never steers a path.
  const testsupport::Outcome unsafe = validate(mutatedCopy([&](const fs::path& root) {
                                                 // "../../x" would lead outside the manifest if
                                                 // joined as given; it is rejected at its first "..".
                                                 WriteFile(root / major_ / "bioconductor.json",
                                                           R"([{"version":"3.19","types":["../../x"]}])");
                                               }),
                                               {"--packages"});
  EXPECT_EQ(unsafe.status, 1);
  EXPECT_EQ(unsafe.err, "Error: unsafe path component \"..\" in bioconductor.json\n");
  // Older servers cannot read Bioconductor data: refused before any file is examined.
  const testsupport::Outcome old = validate(work_.path() / "nowhere", {}, "2024.06.0");
  EXPECT_EQ(old.status, 1);
  EXPECT_THAT(old.err, HasSubstr("Specified `--zelv-version` of 2024.06.0 is not compatible this utility."));
}

TEST_F(ValidateBioconductorTest, RefusesASnapshotFileThatDoesNotMatchItsSidecar) {
  const fs::path rsf = copy_ / major_ / "rsf/3.20.20240401.rsf";
  const testsupport::Outcome outcome =
      validate(mutatedCopy([&](const fs::path&) { WriteFile(rsf, "snapshot"); }));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, fmt::format("Error: {} does not match its checksum sidecar {}.sha256.txt\n",
                                     rsf.string(), rsf.string()));
}

}  // namespace
}  // namespace cmd
