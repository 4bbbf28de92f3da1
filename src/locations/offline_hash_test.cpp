#include "locations/offline_hash.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "slog/testing/capture.hpp"
#include "util/hash.hpp"

namespace locations {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

std::string sha256(std::string_view bytes) {
  util::Sha256Hasher hasher;
  hasher.Update(bytes);
  return fmt::format("{:02x}", fmt::join(hasher.Finish(), ""));
}

// Generates offline mirror trees below a fresh directory.
class OfflineHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("offline-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
  }

  void write(const fs::path& relative, std::string_view content) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  void checkpoints(const fs::path& dir, std::initializer_list<std::string> ids) {
    std::string entries;
    for (const std::string& id : ids) {
      entries += fmt::format(R"({}{{"id":"{}","published":"2024-01-01T00:00:00Z","size":1}})",
                             entries.empty() ? "" : ",", id);
    }
    write(dir / "checkpoints.json", R"({"version":1,"revision":1,"checkpoints":[)" + entries + "]}");
  }

  OfflineLayout layout(std::string schema, std::string type, std::int64_t force = 0) const {
    return OfflineLayout{.directory = root_.string(),
                         .schemaVersion = std::move(schema),
                         .manifestType = std::move(type),
                         .forceMajorVersion = force};
  }

  fs::path root_;
};

TEST_F(OfflineHashTest, CranHashesTheNewestCheckpointsRequirementsAndClearsForAFullMirror) {
  checkpoints("v4/1", {"20240101", "20240301"});
  write("v4/1/rsf/20240101.rsf.requirements.txt", "old");
  write("v4/1/rsf/20240301.rsf.requirements.txt", "ggplot2\n");
  OfflineHash hash;
  slog::testing::CaptureLog log;
  hash.Update(layout("v4", "CRAN"), "file:///x");
  EXPECT_EQ(hash.Get(), sha256("ggplot2\n"));

  fs::remove(root_ / "v4/1/rsf/20240301.rsf.requirements.txt");
  hash.Update(layout("v4", "CRAN"), "file:///x");
  EXPECT_EQ(hash.Get(), "");
  hash.Update(layout("v4", "CRAN"), "file:///x");  // already empty: nothing more to say
  EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("DEBUG updated hash for offline data directory"),
                                       StartsWith("DEBUG offline hash cleared: no requirements file(s) present")));
}

TEST_F(OfflineHashTest, UnreadableIndexKeepsTheHashSilentlyButPyPIGoesRandom) {
  OfflineHash cran;
  cran.Set("previous");
  slog::testing::CaptureLog log;
  cran.Update(layout("v4", "CRAN"), "file:///x");
  EXPECT_EQ(cran.Get(), "previous");
  EXPECT_THAT(log.Lines(), IsEmpty());

  OfflineHash pypi;
  pypi.Update(layout("v2", "PyPI"), "file:///p");
  const std::string first = pypi.Get();
  pypi.Update(layout("v2", "PyPI"), "file:///p");
  EXPECT_THAT(first, MatchesRegex("[0-9a-f]{64}"));
  EXPECT_NE(pypi.Get(), first);
  EXPECT_THAT(log.Lines(), testing::Contains(StartsWith("WARN Could not determine hash for requirements file in "
                                                        "offline data directory. A random hash will be used.")));

  checkpoints("v2/1", {"1700000000"});
  write("v2/1/rsf/1700000000.rsf.requirements.txt", "requests\n");
  pypi.Update(layout("v2", "PyPI"), "file:///p");
  EXPECT_EQ(pypi.Get(), sha256("requests\n"));
}

TEST_F(OfflineHashTest, MirrorsOfAnotherMajorVersionReadTheirOwnCheckpoints) {
  write("v2/version.txt", " 3\n");
  checkpoints("v2/3", {"1700000000"});
  write("v2/3/rsf/1700000000.rsf.requirements.txt", "numpy\n");
  EXPECT_THAT(RSFHash(layout("v2", "PyPI")), core::testing::IsOkAndHolds(sha256("numpy\n")));

  write("v2/version.txt", "../etc");
  EXPECT_THAT(RSFHash(layout("v2", "PyPI")), IsErrorWith(HasSubstr("unsafe path component \"../etc\"")));
}

TEST_F(OfflineHashTest, BioconductorCombinesEveryVersionInTextOrder) {
  write("v5/version.txt", "2\n");
  checkpoints("v5/2/3.19", {"a", "b"});
  checkpoints("v5/2/3.20", {"c"});
  checkpoints("v5/2/3.18", {"d"});   // no requirements file: skipped
  fs::create_directories(root_ / "v5/2/3.17");  // no checkpoint index: skipped
  fs::create_directories(root_ / "v5/2/devel");  // not a version
  write("v5/2/rsf/3.19.b.rsf.requirements.txt", "x");
  write("v5/2/rsf/3.20.c.rsf.requirements.txt", "y");

  std::string combined = "3.19.b.rsf.requirements.txt";
  combined += '\0' + sha256("x") + '\0' + "3.20.c.rsf.requirements.txt" + '\0' + sha256("y") + '\0';
  EXPECT_THAT(RSFHash(layout("v5", "Bioconductor")), core::testing::IsOkAndHolds(sha256(combined)));
  EXPECT_THAT(OfflineRequirementsPaths(layout("v5", "Bioconductor")),
              core::testing::IsOkAndHolds(ElementsAre(HasSubstr("3.19.b"), HasSubstr("3.20.c"))));

  // A forced major version does not read version.txt.
  EXPECT_THAT(RSFHash(layout("v5", "Bioconductor", 7)),
              IsErrorWith(StartsWith("could not list Bioconductor manifest directory " + (root_ / "v5/7").string())));
}

TEST_F(OfflineHashTest, IndexesThatCannotBeReadOrHoldNoCheckpoint) {
  const std::string index = (root_ / "v4/1/checkpoints.json").string();
  EXPECT_THAT(RSFHash(layout("v4", "CRAN")),
              IsErrorWith("could not open checkpoints file at " + index + ": No such file or directory"));
  write("v4/1/checkpoints.json", "{");
  EXPECT_THAT(RSFHash(layout("v4", "CRAN")),
              IsErrorWith(StartsWith("could not parse checkpoints file at " + index + ": unable to decode " +
                                     index + ": ")));
  checkpoints("v4/1", {});
  EXPECT_THAT(RSFHash(layout("v4", "CRAN")), IsErrorWith("no checkpoints found in " + index));
}

TEST_F(OfflineHashTest, OtherSourcesKeepAnEmptyHash) {
  // OpenVSX, Vulns and Distros directories hold no such index: their hash stays empty.
  for (const std::string type : {"OpenVSX", "Vulns", "Distros"}) {
    OfflineHash hash;
    hash.Update(layout("", type), "file:///x");
    EXPECT_EQ(hash.Get(), "");
  }
}

}  // namespace
}  // namespace locations
