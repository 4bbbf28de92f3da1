/*
 * Checks how directive values merge into the matrix, including trimming and dropped repeats. Also
 * checks the exact message for each malformed pair, that a failing merge keeps the pairs before
 * it, and the count and order of the generated cells.
 */
#include "requirements/environment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace requirements {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MergeEnvironmentValue, FoldsPairsIntoTheAxes) {
  EnvironmentMatrix matrix;
  ASSERT_TRUE(MergeEnvironmentValue(matrix, " python==3.12 , platform==linux:glibc2.17:x86_64 ").has_value());
  // "3.12" is already present and is not added again; spaces around "==" are trimmed, so "3.11" is
  // appended after it.
  ASSERT_TRUE(MergeEnvironmentValue(matrix, "python==3.12,python == 3.11").has_value());
  EXPECT_THAT(matrix.at("python"), ElementsAre("3.12", "3.11"));
  EXPECT_THAT(matrix.at("platform"), ElementsAre("linux:glibc2.17:x86_64"));
}

TEST(MergeEnvironmentValue, RefusesMalformedPairs) {
  struct Case {
    std::string_view value;
    std::string_view want;
  };
  // Each case starts from a fresh matrix: blank input, a trailing comma, a single "=", an unknown
  // axis, an axis in the wrong case, and an empty value.
  for (const Case& c : std::initializer_list<Case>{
           {"  ", "--environment requires at least one \"axis==value\" pair"},
           {"python==3.12,", "invalid --environment pair \"\" (expected \"axis==value\")"},
           {"python=3.12", "invalid --environment pair \"python=3.12\" (expected \"axis==value\")"},
           {"os==linux", "unknown --environment axis \"os\" (expected \"python\" or \"platform\")"},
           {"Python==3.12", "unknown --environment axis \"Python\" (expected \"python\" or \"platform\")"},
           {"python==", "--environment \"python\" requires a non-empty value"},
       }) {
    EnvironmentMatrix matrix;
    const auto merged = MergeEnvironmentValue(matrix, c.value);
    ASSERT_FALSE(merged.has_value()) << c.value;
    EXPECT_EQ(merged.error().message(), c.want);
  }
  EnvironmentMatrix matrix;
  // The "python" pair is merged before the "os" pair fails.
  EXPECT_FALSE(MergeEnvironmentValue(matrix, "python==3.12,os==x").has_value());
  EXPECT_THAT(matrix.at("python"), ElementsAre("3.12"));  // pairs before the failing one stay
}

TEST(Cells, CombinesTheAxesPythonSlowest) {
  // The map holds its keys alphabetically, but the cells follow axis order; the "other" key is
  // ignored.
  const EnvironmentMatrix matrix{
      {"platform", {"A", "B", "C"}}, {"python", {"3.11", "3.12"}}, {"other", {"x"}}};
  const std::vector<EnvironmentCell> cells = Cells(matrix);
  // 2 python values times 3 platform values give 6 cells; cells[2] ends the first python value,
  // and cells[3] starts the second.
  ASSERT_EQ(cells.size(), 6U);
  EXPECT_EQ(cells[0], (EnvironmentCell{{"python", "3.11"}, {"platform", "A"}}));
  EXPECT_EQ(cells[2], (EnvironmentCell{{"python", "3.11"}, {"platform", "C"}}));
  EXPECT_EQ(cells[3], (EnvironmentCell{{"python", "3.12"}, {"platform", "A"}}));

  // With only the platform axis present, each cell holds just a platform key.
  EXPECT_THAT(Cells(EnvironmentMatrix{{"platform", {"A", "B"}}}),
              ElementsAre(EnvironmentCell{{"platform", "A"}}, EnvironmentCell{{"platform", "B"}}));
  // An empty matrix gives no cells, not one empty cell.
  EXPECT_THAT(Cells({}), IsEmpty());
}

}  // namespace
}  // namespace requirements
