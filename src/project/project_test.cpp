/*
 * Tests RootFrom directly with sample values. It tests Init and Path together by setting
 * HALVERN_WY, rerunning Init and checking how relative and absolute paths resolve. Banner is
 * checked against the build version.
 */
#include "project/project.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace project {
namespace {

TEST(RootFrom, TakesTheVariableOrTheExecutableDirectorysParent) {
  EXPECT_EQ(RootFrom("/srv/x/", "/opt/tool/bin"), "/srv/x/") << "taken unchanged, not cleaned";
  EXPECT_EQ(RootFrom("", "/opt/tool/bin"), "/opt/tool");
  EXPECT_EQ(RootFrom("", "/opt/tool/bin/"), "/opt/tool");
  EXPECT_EQ(RootFrom("", "/"), "/");
  EXPECT_EQ(RootFrom("", "C:\\tool\\bin"), ".") << "a backslash path is one element under \"/\" rules";
}

// Init reads the environment, so each case sets HALVERN_WY first.
class PathTest : public ::testing::Test {
 protected:
  // Unsets the variable so that a value set by one test does not reach the next test's Init.
  void TearDown() override { unsetenv("HALVERN_WY"); }

  // Init runs many times here, and each call replaces the stored root.
  static void initWith(const char* value) {
    if (value == nullptr) {
      unsetenv("HALVERN_WY");
    } else {
      setenv("HALVERN_WY", value, 1);
    }
    Init();
  }
};

TEST_F(PathTest, ResolvesRelativePathsAgainstTheRoot) {
  initWith("/srv/x/");
  EXPECT_EQ(Path("a/b"), "/srv/x/a/b");
  // The join is cleaned, so /srv/x/a/../../b becomes /srv/b.
  EXPECT_EQ(Path("a/../../b"), "/srv/b");
  EXPECT_EQ(Path("/tmp/../tmp/x"), "/tmp/../tmp/x") << "absolute paths stay as given";

  initWith(".");
  // With a root of ".", cleaning drops it and the result stays relative.
  EXPECT_EQ(Path("dest/x.rsf"), "dest/x.rsf");
}

TEST_F(PathTest, WithoutTheVariableUsesTheExecutablesLocation) {
  initWith(nullptr);
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
  // The expected root is the parent of the test binary's directory, as Init computes it without
  // the variable.
  EXPECT_EQ(Path("x"), (executable.parent_path().parent_path() / "x").string());
  initWith("");
  EXPECT_EQ(Path("x"), (executable.parent_path().parent_path() / "x").string())
      << "an empty value counts as unset";
}

TEST(Banner, NamesTheBuildVersion) {
  EXPECT_EQ(Banner(), "Kavel Wendry v2026.11.0");
}

}  // namespace
}  // namespace project
