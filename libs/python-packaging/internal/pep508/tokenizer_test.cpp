/*
 * Exercises the tokenizer directly: kind names, the check, peek and read order and how it moves
 * the offset, what the anchored rules see, caret rendering, and the aborts on misuse.
 */
#include "python-packaging/internal/pep508/tokenizer.hpp"

#include <gtest/gtest.h>

namespace pypkg::pep508 {
namespace {

TEST(Kind, NamesEveryKindAndOthersByNumber) {
  EXPECT_EQ(String(Kind::kWs), "WS");
  EXPECT_EQ(String(Kind::kQuotedString), "QUOTED_STRING");
  EXPECT_EQ(String(Kind::kUrl), "URL");
  // 18 is one past kUrl, the last kind.
  EXPECT_EQ(String(static_cast<Kind>(18)), "Kind(18)");
}

TEST(Tokenizer, CheckLeavesTokenPendingAndPeekDoesNot) {
  Tokenizer tokenizer("name [x]");
  EXPECT_TRUE(tokenizer.peek(Kind::kIdentifier));
  EXPECT_TRUE(tokenizer.check(Kind::kIdentifier));
  const Token name = tokenizer.read();
  EXPECT_EQ(name.Text, "name");
  EXPECT_EQ(name.Pos, 0u);
  EXPECT_FALSE(tokenizer.consume(Kind::kLBracket));
  EXPECT_TRUE(tokenizer.consume(Kind::kWs));
  // Offset 5 lies after "name" and the one space; the failed consume of "[" moved nothing.
  EXPECT_EQ(tokenizer.position(), 5u);
  const auto missing = tokenizer.expect(Kind::kAt, "'@'");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Error(), "Expected '@'\nname [x]\n     ^");
}

TEST(Tokenizer, RulesLookOnlyAtTheRestOfTheText) {
  // "\b" at the position needs no boundary before it: "xin" read from "in" is IN.
  Tokenizer tokenizer("xin");
  ASSERT_TRUE(tokenizer.check(Kind::kIdentifier));
  tokenizer.read();
  // The identifier rule takes all of "xin", leaving only the end of the text.
  EXPECT_TRUE(tokenizer.peek(Kind::kEnd));
  Tokenizer rest("a\n");
  rest.consume(Kind::kIdentifier);
  EXPECT_FALSE(rest.peek(Kind::kEnd)) << "a trailing line feed is not the end";
}

TEST(SyntaxError, RendersThreeLines) {
  EXPECT_EQ((SyntaxError{"Bad", "abcdefgh", 5, 5}.Error()), "Bad\nabcdefgh\n     ^");
  EXPECT_EQ((SyntaxError{"Bad", "abcdefgh", 2, 5}.Error()), "Bad\nabcdefgh\n  ~~~^");
  // With End before Start there are no tildes and the caret stays at Start.
  EXPECT_EQ((SyntaxError{"Bad", "abc", 2, 1}.Error()), "Bad\nabc\n  ^");
}

TEST(TokenizerDeathTest, MisuseStopsTheProgram) {
  EXPECT_DEATH(
      {
        Tokenizer tokenizer("x");
        tokenizer.check(Kind::kIdentifier);
        tokenizer.check(Kind::kEnd);
      },
      "pep508: cannot check END, already have pending token IDENTIFIER \"x\"");
  EXPECT_DEATH(Tokenizer("x").read(), "pep508: read called with no pending token; check must succeed first");
  // EXPECT_DEATH reads its pattern as a regular expression, so the parentheses are escaped.
  EXPECT_DEATH(Tokenizer("x").check(static_cast<Kind>(42)), "pep508: unknown token kind Kind\\(42\\)");
}

}  // namespace
}  // namespace pypkg::pep508
