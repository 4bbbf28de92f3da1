#include "internal/logical_lines.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "requirements/lines.hpp"

namespace reqspec {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsOkAndHolds;
using ::testing::ElementsAreArray;

core::Result<std::vector<std::string>> linesOf(const std::string& text) {
  std::istringstream in(text);
  return logicalLines(in);
}

TEST(LogicalLines, JoinContinuationsAndDropCommentsAndBlanks) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"# only a comment\n\n \t \n   # indented\n", {}},
      {"  numpy>=1.20  # pinned for the ABI\nscipy", {"numpy>=1.20", "scipy"}},
      {"numpy \\\n  >=1.20 --no-wheel-tags\n", {"numpy >=1.20 --no-wheel-tags"}},
      {"a \\\n b \\\n c\n", {"a b c"}},
      // A blank or comment-only line ends a continuation.
      {"numpy \\\n# note\n>=1.20\n", {"numpy", ">=1.20"}},
      {"numpy \\\n\n>=1.20\n", {"numpy", ">=1.20"}},
      // The comment is removed first, so the backslash before it still continues.
      {"numpy \\  # note\n>=1.20\n", {"numpy >=1.20"}},
      {"a\r\nb \\\r\nc\r\n", {"a", "b c"}},
      {"numpy \\", {"numpy"}},
      {"\\\n\\\nx", {"x"}},
      {"x \\\n\\\n", {"x"}},
      // A backslash inside a line is text.
      {R"(pkg ; sys_platform == "win\32")", {R"(pkg ; sys_platform == "win\32")"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(linesOf(c.text), IsOkAndHolds(ElementsAreArray(c.want))) << c.text;
  }
}

TEST(LogicalLines, RefuseAPhysicalLineOver64KiB) {
  const std::string longest(requirements::kMaxLineBytes, 'a');
  EXPECT_THAT(linesOf(longest + "\nb\n"), IsOkAndHolds(ElementsAreArray({longest, std::string("b")})));
  EXPECT_THAT(linesOf("a\n" + longest + "a\nb\n"), IsError(requirements::ErrLineTooLong()));
}

}  // namespace
}  // namespace reqspec
