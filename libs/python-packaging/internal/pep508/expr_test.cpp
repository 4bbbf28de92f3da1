/*
 * Tests how marker trees print: where parentheses go when boolean nodes nest, and that a literal's
 * quoted form reads back to the same value. Each value is written after "os_name == ", run through
 * the tokenizer and ParseFullMarker, and the decoded right-hand literal is compared with the
 * original.
 */
#include "python-packaging/internal/pep508/expr.hpp"

#include <gtest/gtest.h>

#include "python-packaging/internal/pep508/parser.hpp"

namespace pypkg::pep508 {
namespace {

// Builds a comparison node whose left side is a variable and whose right side is a literal.
Expr compare(std::string lhs_var, std::string op, std::string value) {
  return std::make_shared<const CompareExpr>(
      CompareExpr{EnvVar{std::move(lhs_var)}, std::move(op), Literal{std::move(value)}});
}

// An "or" nested in an "and" keeps its parentheses. An "and" nested in an "or", and an "or" nested
// in an "or", print without them, so the second tree prints as one flat chain.
TEST(Expr, ParenthesisesOnlyAnOrInsideAnAnd) {
  const Expr a = compare("os_name", "==", "a");
  const Expr b = compare("os_name", "!=", "b");
  const Expr either = std::make_shared<const BoolExpr>(BoolExpr{"or", {a, b}});
  const Expr both = std::make_shared<const BoolExpr>(BoolExpr{"and", {a, b}});
  EXPECT_EQ(String(std::make_shared<const BoolExpr>(BoolExpr{"and", {either, a}})),
            R"((os_name == "a" or os_name != "b") and os_name == "a")");
  EXPECT_EQ(String(std::make_shared<const BoolExpr>(BoolExpr{"or", {both, either}})),
            R"(os_name == "a" and os_name != "b" or os_name == "a" or os_name != "b")");
}

// The cases cover both quote characters, backslashes, control bytes, multi-byte UTF-8, a byte that
// is not valid UTF-8, and the empty value.
TEST(Literal, PrintsEscapedSoThatItParsesBack) {
  const std::string values[] = {
      "plain",
      "it's",
      R"(say "hi")",
      R"(both ' and ")",
      R"(back\slash)",
      "line\nfeed\ttab\x01\x7f",
      "caf\u00E9 \U0001F600",
      "raw\xFF"
      "byte",
      "",
  };
  for (const std::string& value : values) {
    const std::string text = "os_name == " + Literal{value}.String();
    Tokenizer tokenizer(text);
    const auto parsed = ParseFullMarker(tokenizer);
    ASSERT_TRUE(parsed) << text << "\n" << parsed.error().Error();
    const auto& node = std::get<std::shared_ptr<const CompareExpr>>(*parsed);
    EXPECT_EQ(std::get<Literal>(node->Rhs).Value, value) << text;
  }
  // A value holding only double quotes is wrapped in single quotes. A value holding both kinds
  // writes its double quote as \x22 inside double quotes.
  EXPECT_EQ(Literal{"a\"b"}.String(), R"('a"b')");
  EXPECT_EQ(Literal{"a'\"b"}.String(), R"("a'\x22b")");
  EXPECT_EQ(Literal{"a\\b"}.String(), R"("a\\b")");
}

}  // namespace
}  // namespace pypkg::pep508
