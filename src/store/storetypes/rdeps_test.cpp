/*
 * Checks the R dependency helpers in tables. Each case gives input text with the expected version
 * or rewritten Depends value, including spacing, empty pieces and names that only start with R.
 */
#include "store/storetypes/rdeps.hpp"

#include <gtest/gtest.h>

namespace storetypes {
namespace {

TEST(UnmarshalPackage, Versions) {
  // "R" and "methods" have no parentheses and give an unset version with no error. "R (4.0)" shows
  // the operator is optional.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"R (>= 3.5.0)", "3.5.0"}, {"R (>=\n 3.5.0)", "3.5.0"}, {"R (== 4.1)", "4.1"}, {"R", ""},
      {"methods", ""},           {"R (4.0)", "4.0"},
  };
  for (const auto& [entry, want] : cases) {
    auto version = UnmarshalPackage(entry);
    ASSERT_TRUE(version.has_value()) << entry;
    EXPECT_EQ(version->Raw, want);
    EXPECT_EQ(version->Set, !want.empty());
  }
  // The message ends with the trimmed constraint, which is empty here.
  EXPECT_EQ(UnmarshalPackage("R ( )").error().message(),
            "error resolving package dependency constraint: too few components found when parsing "
            "operator/version from ");
  // "!=" is not an accepted operator, so the version parser receives "!= 1.0" and fails.
  auto unknown_operator = UnmarshalPackage("R (!= 1.0)");
  ASSERT_FALSE(unknown_operator.has_value());
  EXPECT_TRUE(
      unknown_operator.error().message().starts_with("error resolving package dependency constraint: "));
}

TEST(GetR, DependsValues) {
  EXPECT_EQ(GetR("methods, R (>= 3.5), utils").Raw, "3.5");
  EXPECT_FALSE(GetR("methods, utils").Set);
  // The bare "R" is not an R entry, so the parenthesised one supplies the version.
  EXPECT_EQ(GetR("R, R (>= 3.4)").Raw, "3.4");
  EXPECT_FALSE(GetR("Rcpp (>= 1.0), R.utils").Set);
  EXPECT_FALSE(GetR("myR (>= 1.0), pkgR (2.0)").Set);
  EXPECT_EQ(GetR("myR (>= 1.0), R(>= 4.1)").Raw, "4.1");
  EXPECT_FALSE(GetR("").Set);
}

TEST(ReplaceR, DependsValues) {
  const std::string_view e = "R (>= 3.5.0)";
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"methods, R (>= 3.0), utils", "methods, R (>= 3.5.0), utils"},
      {" stats ,, utils ", "stats, utils, R (>= 3.5.0)"},
      {"", "R (>= 3.5.0)"},
      {"R (>= 3.0), R (>= 3.1)", "R (>= 3.5.0), R (>= 3.5.0)"},
      {"myR (>= 1.0)", "myR (>= 1.0), R (>= 3.5.0)"},
      {"R(>= 3.0), myR (>= 1.0)", "R (>= 3.5.0), myR (>= 1.0)"},
      {"Rcpp (>= 1.0), R.utils, R", "Rcpp (>= 1.0), R.utils, R, R (>= 3.5.0)"},
  };
  for (const auto& [depends, want] : cases) {
    const auto [text, version] = ReplaceR(e, depends);
    EXPECT_EQ(text, want) << depends;
    EXPECT_EQ(version.Raw, "3.5.0");
  }
  // An empty r_entry returns the field verbatim, stray spaces and all.
  const auto [unchanged, none] = ReplaceR("", " x ,y");
  EXPECT_EQ(unchanged, " x ,y");
  EXPECT_FALSE(none.Set);
  // A bare "R" is not an R entry, so it is appended and its version stays unset.
  const auto [bare, bare_version] = ReplaceR("R", "a");
  EXPECT_EQ(bare, "a, R");
  EXPECT_FALSE(bare_version.Set);
}

}  // namespace
}  // namespace storetypes
