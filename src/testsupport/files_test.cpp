/*
 * Checks that TempDir gives each object its own directory and deletes its tree, that WriteFile
 * makes nested parents and replaces content, and that ReadFile throws for a missing file.
 */
#include "testsupport/files.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

TEST(TempDir, HoldsFilesUntilItGoes) {
  std::filesystem::path kept;
  {
    const TempDir dir;
    kept = dir.path();
    WriteFile(dir.path() / "a/b/c.txt", "first");
    WriteFile(dir.path() / "a/b/c.txt", "2nd");
    EXPECT_EQ(ReadFile(dir.path() / "a/b/c.txt"), "2nd");
    EXPECT_NE(TempDir().path(), dir.path());
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(ReadFile, ThrowsWhatWentWrong) {
  const TempDir dir;
  EXPECT_THROW(ReadFile(dir.path() / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace testsupport
