#include "util/safepath.hpp"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(CheckPathComponent, AcceptsPlainNames) {
  for (const std::string_view name : {"v3", "cran", "a.b-c_d", "...", ".hidden", "x y"}) {
    EXPECT_TRUE(CheckPathComponent(name).has_value()) << name;
  }
}

TEST(CheckPathComponent, RefusesNamesThatLeaveTheDirectory) {
  using namespace std::string_view_literals;
  for (const std::string_view name :
       {""sv, "."sv, ".."sv, "../x"sv, "a/b"sv, "/etc"sv, "a\\b"sv, "a\0b"sv, "../../x"sv}) {
    const auto checked = CheckPathComponent(name);
    ASSERT_FALSE(checked.has_value()) << name;
    EXPECT_TRUE(core::is(checked.error(), ErrUnsafePathComponent()));
  }
  EXPECT_EQ(CheckPathComponent("../x").error().message(), "unsafe path component \"../x\"");
}

TEST(JoinPathComponent, JoinsOnlyCheckedNames) {
  EXPECT_EQ(JoinPathComponent("/dest/vulns", "v3").value(), std::filesystem::path("/dest/vulns/v3"));
  EXPECT_FALSE(JoinPathComponent("/dest/vulns", "/tmp").has_value());
}

}  // namespace
}  // namespace util
