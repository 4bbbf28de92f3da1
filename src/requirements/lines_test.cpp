/*
 * Tests ReadLines: splitting at line feeds, handling of carriage returns, and the exact length
 * boundary. Also tests that an over-long line and a handler failure each stop the read after the
 * lines before them. The `lines` helper collects every line or returns the read error.
 */
#include "requirements/lines.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace requirements {
namespace {

core::Result<std::vector<std::string>> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  auto read = ReadLines(in, [&](std::string_view line) -> core::Status {
    out.emplace_back(line);
    return {};
  });
  if (!read) {
    return core::fail(read.error());
  }
  return out;
}

TEST(ReadLines, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", {}},
           {"a", {"a"}},
           {"a\n", {"a"}},
           {"a\r\nb\r\n", {"a", "b"}},
           {"a\r\r\n\nlast\r", {"a\r", "", "last"}},
           {"\n\n", {"", ""}},
           {"a\rb\n", {"a\rb"}},
       }) {
    EXPECT_EQ(lines(c.text).value(), c.want) << c.text;
  }
}

TEST(ReadLines, AllowsLinesUpToTheLimit) {
  const std::string longest(kMaxLineBytes, 'x');
  const std::string shorter(kMaxLineBytes - 1, 'x');
  // The cases are: a longest line followed by "\n", a shorter line whose "\r" brings it to exactly
  // the limit, and a longest line as the last line with no line feed.
  for (const std::string& text : {"a\n" + longest + "\nb", "a\n" + shorter + "\r\nb", "a\n" + longest}) {
    const auto read = lines(text);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_GE(read->size(), 2U);
    // The "\r" case hands over kMaxLineBytes - 1 bytes once the "\r" is dropped, hence this bound.
    EXPECT_GE((*read)[1].size(), kMaxLineBytes - 1);
  }
}

TEST(ReadLines, StopsAtAnOverLongLine) {
  for (const std::string& text :
       {std::string(kMaxLineBytes + 1, 'x'), std::string(kMaxLineBytes, 'x') + "\r\n"}) {
    std::vector<std::string> seen;
    std::istringstream in("a\nb\n" + text + "\nc\n");
    const auto read = ReadLines(in, [&](std::string_view line) -> core::Status {
      seen.emplace_back(line);
      return {};
    });
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(core::is(read.error(), ErrLineTooLong()));
    EXPECT_EQ(read.error().message(), "requirements line too long: line 3 is longer than 65535 bytes");
    // The lines before the over-long one were handed over, and "c" is never reached.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  }
}

TEST(ReadLines, StopsAtTheHandlersFirstFailure) {
  std::istringstream in("a\nb\nc\n");
  int calls = 0;
  const auto read = ReadLines(in, [&](std::string_view line) -> core::Status {
    ++calls;
    if (line == "b") {
      return core::fail("stop at b");
    }
    return {};
  });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "stop at b");
  // "c" is never handled once "b" fails.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace requirements
