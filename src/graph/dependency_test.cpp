/*
 * Exercises the dependency helpers with fixed inputs: piece parsing through its edge cases, field
 * splitting and the first R piece, RDep's choice between file text and fallback, the rewriting of
 * R entries, and version checks against parsed requirements.
 */
#include "graph/dependency.hpp"

#include <gtest/gtest.h>

namespace graph {
namespace {

TEST(Dependency, Pieces) {
  // Each case pairs a piece with the entry it must give. "= 1.0" loses its "=" because "=" is no
  // operator, and "1.0 beta" is joined because blanks are dropped. "(abc)" keeps its parentheses
  // because "(" comes first, and "pkg)" keeps its stray ")" because no constraint was opened.
  const std::pair<std::string_view, RDependency> cases[] = {
      {"Rcpp (>= 0.12.0)", {"Rcpp", ">=", "0.12.0"}},
      {"\n    methods", {"methods", "", ""}},
      {"R(>=3.5)", {"R", ">=", "3.5"}},
      {"pkg (= 1.0)", {"pkg", "", "1.0"}},
      {"pkg (1.0)", {"pkg", "", "1.0"}},
      {"pkg (== 1.0)", {"pkg", "==", "1.0"}},
      {"pkg (< 2)", {"pkg", "<", "2"}},
      {"pkg (>= 1.0 beta)", {"pkg", ">=", "1.0beta"}},
      {"pkg (>= 1.0) trailing words", {"pkg", ">=", "1.0"}},
      {"(abc)", {"(abc)", "", ""}},
      {"pkg\t(>= 1)", {"pkg", ">=", "1"}},
      {"\n\t\ttabbed\r", {"tabbed", "", ""}},
      {"pkg (\t>=\v1\f)", {"pkg", ">=", "1"}},
      {"pkg (>=\n 1.0-2)", {"pkg", ">=", "1.0-2"}},
      {"pkg (>= 1", {"pkg", ">=", "1"}},
      {"pkg)", {"pkg)", "", ""}},
      {"p\xc3\xa4kg", {"p\xc3\xa4kg", "", ""}},
  };
  for (const auto& [piece, want] : cases) {
    // Streaming the piece names the failing case.
    EXPECT_EQ(Dependency(piece), want) << piece;
  }
}

TEST(Dependencies, Fields) {
  EXPECT_TRUE(Dependencies("", true).entries.empty());
  // White space and empty pieces between commas give no entries.
  EXPECT_TRUE(Dependencies(" ,,", true).entries.empty());
  EXPECT_TRUE(Dependencies("\n  ,\n", false).entries.empty());

  // The empty piece between the double commas is dropped and both R entries stay, while r_text
  // takes the first.
  const ParsedDependencies parsed = Dependencies("R (>= 3.5.0), utils,, R (>= 4.0)", true);
  ASSERT_EQ(parsed.entries.size(), 3u);
  EXPECT_EQ(parsed.entries[0], (RDependency{"R", ">=", "3.5.0"}));
  EXPECT_EQ(parsed.entries[1].Name, "utils");
  EXPECT_EQ(parsed.r_text, "R (>= 3.5.0)");
  EXPECT_EQ(Dependencies("R (>= 3.5.0), utils", false).r_text, "");
  EXPECT_EQ(Dependencies("a (>= 1,\n 2)", false).entries.size(), 2u);  // a comma in parentheses still splits
  // A continuation line indented with tabs names the same package as one indented with blanks.
  EXPECT_EQ(Dependencies("utils,\n\t\ttabbed (>= 1)", false).entries[1], (RDependency{"tabbed", ">=", "1"}));
}

TEST(RDep, FileTextThenFallback) {
  auto own = RDep("R (>= 4.1)", "R (>= 3.0)");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->Version.Raw, "4.1");
  // Code 2 is ">=" in RequirementOperator's table.
  EXPECT_EQ(own->Operator.Int16, 2);
  auto fallback = RDep("", " R (>= 3.0)");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->Version.Raw, "3.0");
  EXPECT_FALSE(RDep("", " R").has_value());  // whitespace in the name
  EXPECT_FALSE(RDep("", "").has_value());
  // A non-empty text that UnmarshalPackage rejects gives nothing as well.
  EXPECT_FALSE(RDep("R ( )", "").has_value());
}

TEST(RewriteRDepends, ReplacesOnlyREntries) {
  const std::vector<RDependency> without_r = {{"utils", "", ""}};
  const auto requirement = description::UnmarshalPackage("R (> 4.0)").value();
  // Without an R entry nothing is rewritten, even with a requirement.
  EXPECT_FALSE(rewriteRDepends(requirement, without_r).has_value());
  const std::vector<RDependency> two_r = {{"R", ">=", "3.0"}, {"utils", "", ""}, {"R", "", ""}};
  EXPECT_FALSE(rewriteRDepends(std::nullopt, two_r).has_value());
  const auto rewritten = rewriteRDepends(requirement, two_r);
  ASSERT_TRUE(rewritten.has_value());
  // Both R entries take the requirement, the bare one included.
  EXPECT_EQ(*rewritten, (std::vector<RDependency>{{"R", ">", "4.0"}, {"utils", "", ""}, {"R", ">", "4.0"}}));
  EXPECT_EQ(two_r[0], (RDependency{"R", ">=", "3.0"}));

  description::Package bare = description::UnmarshalPackage("R").value();
  // A requirement with no constraint writes an empty operator and version.
  EXPECT_EQ((*rewriteRDepends(bare, two_r))[0], (RDependency{"R", "", ""}));
}

TEST(SatisfiesConstraintV3, Versions) {
  const auto at_least = description::UnmarshalPackage("R (>= 3.5)").value();
  const auto exactly = description::UnmarshalPackage("R (== 3.5)").value();
  const auto below = description::UnmarshalPackage("R (< 4)").value();
  const auto version = [](std::string_view text) { return util::ParseNewVersion(text).value(); };
  EXPECT_TRUE(SatisfiesConstraintV3(at_least, version("3.5")));
  EXPECT_FALSE(SatisfiesConstraintV3(at_least, version("3.4.4")));
  // A default Version is unset, so any requirement is met.
  EXPECT_TRUE(SatisfiesConstraintV3(at_least, util::Version{}));
  // Numeric comparison treats 3.5.0 as equal to 3.5.
  EXPECT_TRUE(SatisfiesConstraintV3(exactly, version("3.5.0")));
  EXPECT_FALSE(SatisfiesConstraintV3(exactly, version("3.5.1")));
  EXPECT_TRUE(SatisfiesConstraintV3(below, version("3.6.3")));
  EXPECT_FALSE(SatisfiesConstraintV3(below, version("4.0.0")));
  EXPECT_TRUE(SatisfiesConstraintV3(std::nullopt, version("1")));
  // A requirement with no operator is always met.
  EXPECT_TRUE(SatisfiesConstraintV3(description::UnmarshalPackage("R").value(), version("1")));
}

}  // namespace
}  // namespace graph
