#include "internal/logical_lines.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "requirements/lines.hpp"

namespace reqspec {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// "<number>:<text>" of every logical line.
core::Result<std::vector<std::string>> linesOf(const std::string& text) {
  std::istringstream in(text);
  CORE_ASSIGN_OR_RETURN(const std::vector<LogicalLine> lines, logicalLines(in, "reqs.txt"));
  std::vector<std::string> numbered;
  for (const LogicalLine& line : lines) {
    numbered.push_back(std::to_string(line.number) + ":" + line.text);
  }
  return numbered;
}

TEST(LogicalLines, JoinContinuationsAndDropCommentsAndBlanks) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"# only a comment\n\n \t \n   # indented\n", {}},
      {"  numpy>=1.20  # pinned for the ABI\nscipy", {"1:numpy>=1.20", "2:scipy"}},
      {"numpy \\\n  >=1.20 --no-wheel-tags\n", {"1:numpy >=1.20 --no-wheel-tags"}},
      // A continued line is numbered by the line it starts on.
      {"\n# note\na \\\n b \\\n c\nd\n", {"3:a b c", "6:d"}},
      // A blank or comment-only line ends a continuation.
      {"numpy \\\n# note\n>=1.20\n", {"1:numpy", "3:>=1.20"}},
      {"numpy \\\n\n>=1.20\n", {"1:numpy", "3:>=1.20"}},
      // The comment is removed first, so the backslash before it still continues.
      {"numpy \\  # note\n>=1.20\n", {"1:numpy >=1.20"}},
      {"a\r\nb \\\r\nc\r\n", {"1:a", "2:b c"}},
      {"numpy \\", {"1:numpy"}},
      {"\\\n\\\nx", {"1:x"}},
      {"x \\\n\\\n", {"1:x"}},
      // A backslash inside a line is text.
      {R"(pkg ; sys_platform == "win\32")", {R"(1:pkg ; sys_platform == "win\32")"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(linesOf(c.text), IsOkAndHolds(ElementsAreArray(c.want))) << c.text;
  }
}

TEST(LogicalLines, RefuseAPhysicalLineOver64KiBNamingIt) {
  const std::string longest(requirements::kMaxLineBytes, 'a');
  EXPECT_THAT(linesOf(longest + "\nb\n"),
              IsOkAndHolds(ElementsAreArray({"1:" + longest, std::string("2:b")})));
  const auto too_long = linesOf("a \\\n" + longest + "a\nb\n");
  EXPECT_THAT(too_long, IsError(requirements::ErrLineTooLong()));
  EXPECT_THAT(too_long, IsErrorWith(StartsWith("reqs.txt:2: ")));
}

}  // namespace
}  // namespace reqspec
