/*
 * Tests the shared validate helpers. The existence checks accept any path that exists, and they
 * report a missing path differently from one that cannot be examined. validateDistros needs
 * distros/<schema>/distros.json to exist and parse. The CRAN and Bioconductor key functions are
 * compared on one table of file names.
 */
#include "cmd/zelv-offline-downloader/validate/validate.hpp"

#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/validate/validate_r.hpp"
#include "core/testing/matchers.hpp"
#include "requirements/text.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using core::testing::IsErrorWith;
using ::testing::HasSubstr;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(ValidatePresence, AnythingThatExistsPasses) {
  TempDir dir;
  WriteFile(dir.path() / "file", "x");
  const std::string root = dir.path().string();
  EXPECT_OK(validateDir(root));
  EXPECT_OK(validateDir(root + "/file"));  // a file passes as a directory
  EXPECT_OK(validateFile(root));
  EXPECT_THAT(validateDir(root + "/none"),
              IsErrorWith("could not find directory at destination: " + root + "/none"));
  EXPECT_THAT(validateFile(root + "/none"),
              IsErrorWith("could not find file at destination: " + root + "/none"));
  // Not a missing path, a path that cannot be examined.
  EXPECT_THAT(validateFile(root + "/file/below"), IsErrorWith(HasSubstr("Not a directory")));
}

TEST(ValidateDistros, NeedsTheDirectoryAndJSON) {
  TempDir dir;
  const std::string root = dir.path().string();
  // The schema names the subdirectory, so "v2" is looked up at distros/v2 and its absence is
  // reported with the full path.
  EXPECT_THAT(validateDistros(root, "v2"),
              IsErrorWith("could not find directory at destination: " + root + "/distros/v2"));
  std::filesystem::create_directories(dir.path() / "distros/v2");
  // Once the directory exists, the error names the missing distros.json.
  EXPECT_THAT(validateDistros(root, "v2"), IsErrorWith(HasSubstr("distros.json")));
  WriteFile(dir.path() / "distros/v2/distros.json", "{not json");
  // Unparseable JSON fails. Only the failure is asserted, not its message.
  EXPECT_FALSE(validateDistros(root, "v2"));
  // A document with an empty distros list is accepted.
  WriteFile(dir.path() / "distros/v2/distros.json", R"({"distros":[]})");
  EXPECT_OK(validateDistros(root, "v2"));
}

TEST(CheckpointKeys, GroupTheFilesOfOneCheckpoint) {
  // Each row gives a file name with its expected CRAN and Bioconductor keys. The name is split at
  // "." the same way reportCheckpointFiles splits it.
  const struct {
    std::string name;
    std::optional<std::string> cran;
    std::optional<std::string> bioc;
  } cases[] = {
      {"20240301.rsf", "20240301", std::nullopt},
      {"20240301.rsf.requirements.txt", "20240301", std::nullopt},
      {"-7.rsf", "-7", std::nullopt},
      {"99999999999999999999.rsf", std::nullopt, std::nullopt},  // beyond 64 bits
      {"README", std::nullopt, std::nullopt},
      {".rsf", std::nullopt, std::nullopt},
      {"3.19.20240301.rsf.sha256.txt", "3", "3.19.20240301"},
      {"3.19.rsf", "3", std::nullopt},
      {"3.x.20240301.rsf", "3", "3.x.20240301"},  // only the first and third parts are numbers
      {"3.19.2024a.rsf", "3", std::nullopt},
  };
  // "3.19.rsf" has too few parts for a Bioconductor key, ".rsf" starts with an empty part and gets
  // neither key, and a leading minus still counts as a CRAN integer.
  for (const auto& c : cases) {
    const std::vector<std::string_view> parts = requirements::splitAll(c.name, '.');
    EXPECT_EQ(cranCheckpointKey(parts), c.cran) << c.name;
    EXPECT_EQ(biocCheckpointKey(parts), c.bioc) << c.name;
  }
}

}  // namespace
}  // namespace cmd
