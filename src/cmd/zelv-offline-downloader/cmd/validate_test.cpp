/*
 * Tests the destination checks. validateDir and validateFile only require the path to exist,
 * whatever its kind, and report a missing path with a fixed message; a path that cannot be
 * examined reports the system error instead. validateDistros needs distros/<schema>/ and a
 * distros.json in it that parses.
 */
#include "cmd/zelv-offline-downloader/cmd/validate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using core::testing::IsErrorWith;
using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::HasSubstr;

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
  EXPECT_THAT(validateDistros(root, "v2"),
              IsErrorWith("could not find directory at destination: " + root + "/distros/v2"));
  std::filesystem::create_directories(dir.path() / "distros/v2");
  // The directory alone is not enough: the error names the missing distros.json.
  EXPECT_THAT(validateDistros(root, "v2"), IsErrorWith(HasSubstr("distros.json")));
  WriteFile(dir.path() / "distros/v2/distros.json", "{not json");
  // Unparseable JSON fails too; only the failure is checked, not its message.
  EXPECT_FALSE(validateDistros(root, "v2"));
  WriteFile(dir.path() / "distros/v2/distros.json", R"({"distros":[]})");
  EXPECT_OK(validateDistros(root, "v2"));
}

}  // namespace
}  // namespace cmd
