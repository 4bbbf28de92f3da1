/*
 * Uses case tables to check lexical cleaning and joining, and containment through cleaned relative
 * paths. Also checks the failures for mixed or unclimbable roots, and the existence check on a
 * real temporary directory.
 */
#include "util/paths.hpp"

#include <gtest/gtest.h>

#include "testsupport/files.hpp"

namespace util {
namespace {

TEST(CleanPath, Lexically) {
  // A backslash is no separator, so "C:\tool\bin" is one element that the ".." removes, leaving
  // "."; in "a/../.." the second ".." has nothing to remove and stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "."},
      {"/", "/"},
      {"a/b/", "a/b"},
      {"//a//b", "/a/b"},
      {"a/./b", "a/b"},
      {"a/../b", "b"},
      {"/../a", "/a"},
      {"../../a", "../../a"},
      {"a/../..", ".."},
      {"./", "."},
      {"/data/x/../y", "/data/y"},
      {"C:\\tool\\bin/..", "."},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(CleanPath(in), out) << in;
  }
  EXPECT_EQ(JoinPath("/srv/x/", "a/b"), "/srv/x/a/b");
  EXPECT_EQ(JoinPath("", "a/b"), "a/b");
  EXPECT_EQ(JoinPath("", ""), "");
}

TEST(PathContains, ComparesCleanedPaths) {
  struct Case {
    std::string_view root, path;
    bool want;
  };
  // "/data2" is no child: its relative path "../data2" is clamped to "data2", and "/data/data2"
  // differs. For "a/b" and "a" the clamp gives "" and the join gives "a/b".
  const Case cases[] = {
      {"/data", "/data/x/../y", true},
      {"/data", "/data2", false},
      {"/data", "/data", true},
      {"/data/", "/data", true},
      {"/data", "/data/../etc", false},
      {"/", "/etc", true},
      {"/data", "/", false},
      {"data", "data/x", true},
      {".", "x", true},
      {".", "../x", false},
      {"a/b", "a", false},
  };
  for (const Case& c : cases) {
    auto contained = PathContains(c.root, c.path);
    ASSERT_TRUE(contained.has_value()) << c.root << " " << c.path << ": " << contained.error().message();
    EXPECT_EQ(*contained, c.want) << c.root << " " << c.path;
  }
}

TEST(PathContains, MixedAbsoluteAndRelativeFail) {
  auto mixed = PathContains("/data", "data/x");
  ASSERT_FALSE(mixed.has_value());
  EXPECT_EQ(mixed.error().message(), "Rel: can't make data/x relative to /data");
  // The first element of "../a" is "..", which the relative step cannot climb out of, so the call
  // fails.
  EXPECT_FALSE(PathContains("../a", "b").has_value());
}

TEST(FileExists, AnswersForFilesDirectoriesAndMissingPaths) {
  const testsupport::TempDir dir;
  EXPECT_EQ(FileExists(dir.path()), true);
  EXPECT_EQ(FileExists(dir.path() / "missing"), false);
  // A path through a regular file is not "missing": the failure comes back.
  const auto file = dir.path() / "file";
  testsupport::WriteFile(file, "");
  EXPECT_EQ(FileExists(file), true);
  auto through = FileExists(file / "x");
  EXPECT_FALSE(through.has_value());
}

}  // namespace
}  // namespace util
