/*
 * Checks the PEP 508 requirement and marker parsers end to end, with each case text going through
 * a fresh Tokenizer into ParseRequirement or ParseFullMarker. Accepted requirements are compared
 * as a one-line rendering from describe. Accepted markers are compared by their String form, or by
 * walking the BoolExpr and CompareExpr tree with std::get. Rejections are compared by the full
 * three-line error text, rebuilt with errorText from a message and a column. The cases pin down
 * which bytes each token rule takes, so a change to a tokenizer rule shows up here as a moved
 * caret or a different split.
 */
#include "python-packaging/internal/pep508/parser.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pypkg::pep508 {
namespace {

// The tokenizer only views the text, so the text must stay alive while ParseRequirement runs; the
// tokenizer itself lives only for this call.
std::expected<ParsedRequirement, RequirementError> parseRequirement(std::string_view text) {
  Tokenizer tokenizer(text);
  return ParseRequirement(tokenizer);
}

std::expected<Expr, SyntaxError> parseMarker(std::string_view text) {
  Tokenizer tokenizer(text);
  return ParseFullMarker(tokenizer);
}

// An absent marker prints as "-" and extras are joined with "|", so duplicates stay visible:
// "pkg[a,a]" gives "extras=[a|a]". An empty specifier or URL leaves nothing after its "=".
std::string describe(const ParsedRequirement& req) {
  return fmt::format("name={} extras=[{}] spec={} url={} marker={}", req.Name, fmt::join(req.Extras, "|"),
                     req.Specifier, req.URL, req.Marker ? String(*req.Marker) : "-");
}

// The three-line error text with the caret line built from a column and a width.
std::string errorText(std::string_view message, std::string_view source, size_t start, size_t width = 0) {
  // Matches the layout of SyntaxError::Error: start spaces, then width tildes, then the caret. For
  // example, start 6 and width 0 give six spaces and a "^" under the seventh byte.
  return fmt::format("{}\n{}\n{}{}^", message, source, std::string(start, ' '), std::string(width, '~'));
}

TEST(ParseRequirement, ReadsNameExtrasSpecifierUrlAndMarker) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // A URL ends at the first space or tab, so ";os_name=='nt'" written without a space stays inside
  // the URL and no marker is read. "===" takes any run free of white space, ",", ";" and ")", so
  // "foo>bar" is its whole version; the other operators also stop at "<", ">", "=" and "~".
  // Markers print their strings in double quotes.
  const Case cases[] = {
      {"requests", "name=requests extras=[] spec= url= marker=-"},
      {"  requests  ", "name=requests extras=[] spec= url= marker=-"},
      {"pkg[ Security , socks ] ( >= 1.0 , < 2 ) ; os_name == 'nt'",
       R"(name=pkg extras=[Security|socks] spec=>=1.0,<2 url= marker=os_name == "nt")"},
      {"pkg>=1.0,<2", "name=pkg extras=[] spec=>=1.0,<2 url= marker=-"},
      {"pkg (>=1.0,<2)", "name=pkg extras=[] spec=>=1.0,<2 url= marker=-"},
      {"pkg===foo>bar", "name=pkg extras=[] spec====foo>bar url= marker=-"},
      {"pkg>=\u00A01.0", "name=pkg extras=[] spec=>=1.0 url= marker=-"},  // no-break space removed
      {"pkg()", "name=pkg extras=[] spec= url= marker=-"},
      {"pkg[]", "name=pkg extras=[] spec= url= marker=-"},
      {"pkg[a,a]", "name=pkg extras=[a|a] spec= url= marker=-"},
      {"pkg @ file:///wheels/x.whl", "name=pkg extras=[] spec= url=file:///wheels/x.whl marker=-"},
      {"pkg @ file:///wheels/x.whl ", "name=pkg extras=[] spec= url=file:///wheels/x.whl marker=-"},
      {"pkg @ file:///wheels/x.whl ; os_name=='nt'",
       R"(name=pkg extras=[] spec= url=file:///wheels/x.whl marker=os_name == "nt")"},
      {"pkg @ file:///wheels/x.whl;os_name=='nt'",
       "name=pkg extras=[] spec= url=file:///wheels/x.whl;os_name=='nt' marker=-"},
      {"foo_", "name=foo_ extras=[] spec= url= marker=-"},
      {"pkg;os_name=='nt'", R"(name=pkg extras=[] spec= url= marker=os_name == "nt")"},
  };
  // ASSERT stops at the first rejected case and prints its error text, so later cases are never
  // described from a failed parse.
  for (const auto& c : cases) {
    const auto req = parseRequirement(c.text);
    ASSERT_TRUE(req) << c.text << "\n" << ErrorText(req.error());
    EXPECT_EQ(describe(*req), c.want) << c.text;
  }
}

// Every expected error here has zero width, so only the caret column is compared. marker_clause
// says whether the error comes back as the MarkerClauseError alternative of RequirementError.
TEST(ParseRequirement, ReportsEverySyntaxError) {
  struct Case {
    std::string_view text;
    std::string_view message;
    size_t column;
    bool marker_clause = false;
  };
  // Worked columns: in "pkg>=1.0<2" the specifier stops before "<", leaving the caret at 8.
  // "pkg==" has no version, so no specifier starts at 3. In the "x.whl; os_name" case the URL runs
  // through ";" to offset 27, and after the space the caret lands at 28. "foo-" and "foo." end the
  // name at 3 because the name rule must finish on a word character. Junk after a complete marker
  // is a requirement error, not a marker clause error.
  const Case cases[] = {
      {"", "Expected package name", 0},
      {"[x]", "Expected package name", 0},
      {"pkg[a,]", "Expected extra name after ','", 6},
      {"pkg[a b]", "Expected ']'", 6},
      {"pkg @ ", "Expected URL after '@'", 6},
      {"pkg>=1, ", "Expected version specifier after ','", 8},
      {"pkg (>=1", "Expected ')'", 8},
      {"pkg>=1.0<2", "Expected end of requirement string", 8},
      {"pkg==", "Expected end of requirement string", 3},
      {"pkg @ file:///wheels/x.whl; os_name=='nt'", "Expected end of requirement string", 28},
      {"foo-", "Expected end of requirement string", 3},
      {"foo.", "Expected end of requirement string", 3},
      {"pkg; python_version > '3' junk", "Expected end of requirement string", 26},
      {"pkg\n", "Expected end of requirement string", 3},
      {"pkg;", "Expected a marker variable or quoted string", 4, true},
      {"pkg; python_version >", "Expected a marker variable or quoted string", 21, true},
      {"pkg; os_name = 'x'", "Expected marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, not in", 13,
       true},
  };
  for (const auto& c : cases) {
    const auto req = parseRequirement(c.text);
    ASSERT_FALSE(req) << c.text;
    EXPECT_EQ(ErrorText(req.error()), errorText(c.message, c.text, c.column)) << c.text;
    // The alternative is compared on its own because the rendered text is laid out the same way
    // for both.
    EXPECT_EQ(std::holds_alternative<MarkerClauseError>(req.error()), c.marker_clause) << c.text;
  }
}

// "and" binds tighter than "or", so "a or b and c" parses as an "or" whose right operand is an
// "and" of b and c.
TEST(ParseMarker, BindsAndTighterThanOr) {
  const auto marker = parseMarker("os_name == 'a' or sys_platform == 'b' and platform_system == 'c'");
  ASSERT_TRUE(marker);
  const auto& top = std::get<std::shared_ptr<const BoolExpr>>(*marker);
  EXPECT_EQ(top->Op, "or");
  ASSERT_EQ(top->Operands.size(), 2u);
  EXPECT_EQ(String(top->Operands[0]), R"(os_name == "a")");
  const auto& right = std::get<std::shared_ptr<const BoolExpr>>(top->Operands[1]);
  EXPECT_EQ(right->Op, "and");
  EXPECT_EQ(right->Operands.size(), 2u);

  // The parenthesised "and" stays its own operand rather than being merged into the outer "and",
  // even though String prints this expression without parentheses.
  const auto nested = parseMarker("os_name == 'a' and (os_name == 'b' and os_name == 'c')");
  ASSERT_TRUE(nested);
  const auto& outer = std::get<std::shared_ptr<const BoolExpr>>(*nested);
  EXPECT_EQ(outer->Operands.size(), 2u) << "a parenthesised part stays one operand";
}

// Dotted and older variable spellings fold to one canonical name. A literal compared with extra is
// lower-cased with "." turned into "-" on either side of the operator; other literals keep their
// case. Printing puts one space around operators, drops parentheses that change nothing, and keeps
// those around an "or" under an "and".
TEST(ParseMarker, FoldsAliasesAndNormalisesExtraLiterals) {
  struct Case {
    std::string_view text;
    std::string_view printed;
  };
  const Case cases[] = {
      {"os.name == 'nt'", R"(os_name == "nt")"},
      {"sys.platform == 'x' and platform.machine == 'y'",
       R"(sys_platform == "x" and platform_machine == "y")"},
      {"python_implementation == 'CPython'", R"(platform_python_implementation == "CPython")"},
      {"platform.python_implementation == 'CPython'", R"(platform_python_implementation == "CPython")"},
      {"extra == 'Foo.Bar'", R"(extra == "foo-bar")"},
      {"'Foo' == extra", R"("foo" == extra)"},
      {"os_name == 'Foo'", R"(os_name == "Foo")"},
      {"'a' == \"b\"", R"("a" == "b")"},
      {"os_name not  in 'x'", R"(os_name not in "x")"},
      {"(os_name == 'a' or os_name == 'b') and extra == 'x'",
       R"((os_name == "a" or os_name == "b") and extra == "x")"},
      {"os_name == 'a' and (os_name == 'b' and os_name == 'c')",
       R"(os_name == "a" and os_name == "b" and os_name == "c")"},
      {"((os_name == 'a'))", R"(os_name == "a")"},
  };
  for (const auto& c : cases) {
    const auto marker = parseMarker(c.text);
    ASSERT_TRUE(marker) << c.text << "\n" << marker.error().Error();
    EXPECT_EQ(String(*marker), c.printed) << c.text;
  }
}

// Octal escapes stop at the first non-octal digit, so "\18" is byte 1 followed by "8", and "\777"
// is code point 511 written as UTF-8. "\x" escapes name code points, so "\xe9" becomes the
// two-byte UTF-8 form of U+00E9, not a raw byte.
TEST(ParseMarker, DecodesPythonStringEscapes) {
  struct Case {
    std::string_view quoted;
    std::string_view value;
  };
  const Case cases[] = {
      {R"('\x41\101\u0041')", "AAA"},
      {R"("\\\'")", R"(\')"},
      {R"('\"')", R"(")"},
      {R"('\a\b\f\n\r\t\v')", "\a\b\f\n\r\t\v"},
      {R"('\0')", std::string_view("\0", 1)},
      {R"('\18')",
       "\x01"
       "8"},
      {R"('\777')", "\u01FF"},
      {R"('\U0001F600')", "\U0001F600"},
      {R"('\ud800')", "\uFFFD"},  // a lone surrogate cannot be written in UTF-8
      {R"("\xe9")", "\u00E9"},
  };
  for (const auto& c : cases) {
    // Each escape sits on the right of one comparison, so the top of the tree is a CompareExpr
    // whose Rhs holds the decoded Literal.
    const std::string text = fmt::format("os_name == {}", c.quoted);
    const auto marker = parseMarker(text);
    ASSERT_TRUE(marker) << text << "\n" << marker.error().Error();
    const auto& compare = std::get<std::shared_ptr<const CompareExpr>>(*marker);
    EXPECT_EQ(std::get<Literal>(compare->Rhs).Value, c.value) << c.quoted;
  }
}

// For a bad quoted string the span covers the whole quoted token, which ends at the next matching
// quote. "'\q'" is four bytes and "'\x4'" is five; "'a\'" stops before the final "b'", so its
// width is four. "unknown" fails at 0 because only the listed variable names match, and "notin"
// fails at 8 because "not" must end at a word boundary.
TEST(ParseMarker, ReportsEverySyntaxError) {
  struct Case {
    std::string_view text;
    std::string_view message;
    size_t column;
    size_t width = 0;
  };
  const Case cases[] = {
      {"", "Expected a marker variable or quoted string", 0},
      {"os_name ==", "Expected a marker variable or quoted string", 10},
      {"unknown == 'x'", "Expected a marker variable or quoted string", 0},
      {R"(os_name == '\q')", "Invalid quoted string", 11, 4},
      {R"(os_name == 'a\'b')", "Invalid quoted string", 11, 4},  // the token ends at the second quote
      {R"(os_name == '\x4')", "Invalid quoted string", 11, 5},
      {R"(os_name == '\U00110000')", "Invalid quoted string", 11, 12},
      {R"(os_name == 'a\')", "Invalid quoted string", 11, 4},
      {"os_name notin 'x'", "Expected marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, not in", 8},
      {"os_name not'x'", "Expected whitespace after 'not'", 11},
      {"os_name not x", "Expected 'in' after 'not'", 12},
      {"(os_name == 'a'", "Expected ')'", 15},
      {"os_name == 'a'\n", "Expected end of marker expression", 14},
      {"os_name == 'a' junk", "Expected end of marker expression", 15},
  };
  for (const auto& c : cases) {
    const auto marker = parseMarker(c.text);
    ASSERT_FALSE(marker) << c.text;
    EXPECT_EQ(marker.error().Error(), errorText(c.message, c.text, c.column, c.width)) << c.text;
  }
}

// Depth kMaxMarkerNesting parses. One more fails with Start at offset kMaxMarkerNesting, which is
// the first "(" past the limit, counting from zero.
TEST(ParseMarker, CapsParenthesisNesting) {
  const auto nested = [](int depth) {
    return std::string(depth, '(') + "os_name == 'a'" + std::string(depth, ')');
  };
  EXPECT_TRUE(parseMarker(nested(kMaxMarkerNesting)));
  const std::string too_deep = nested(kMaxMarkerNesting + 1);
  const auto marker = parseMarker(too_deep);
  ASSERT_FALSE(marker);
  EXPECT_EQ(marker.error().Msg, "Expected at most 100 nested parentheses in a marker");
  EXPECT_EQ(marker.error().Start, static_cast<size_t>(kMaxMarkerNesting));
}

}  // namespace
}  // namespace pypkg::pep508
