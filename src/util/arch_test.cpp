#include "util/arch.hpp"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(ParseNewArch, NamesIgnoringCase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"amd64", "x86_64"}, {"X86-64", "x86_64"}, {"x86_64", "x86_64"},
      {"arm64", "arm64"},  {"AARCH64", "arm64"}, {"Arm64", "arm64"},
  };
  for (const auto& [text, type] : cases) {
    auto arch = ParseNewArch(text);
    ASSERT_TRUE(arch.has_value()) << text;
    EXPECT_EQ(*arch, (Arch{.Type = std::string(type), .Set = true}));
    EXPECT_EQ(arch->String(), type);
  }
}

TEST(ParseNewArch, RejectsOthersShowingTheText) {
  for (std::string_view text : {"i386", "", "X86", "arm"}) {
    auto arch = ParseNewArch(text);
    ASSERT_FALSE(arch.has_value()) << text;
    EXPECT_EQ(arch.error().message(), fmt::format("invalid arch value: {}", text));
  }
}

}  // namespace
}  // namespace util
