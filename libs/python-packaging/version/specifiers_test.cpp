/*
 * Tests the reading of version specifier text: groups of comma-separated clauses joined by "||",
 * the normalised text written back, the errors for malformed text, operand sanitisers, the R
 * flavour that reads hyphens as dots, matching with Check, and the pre-release policy of clauses
 * and sets. Most cases parse through the shorthand S, which records a test failure and yields an
 * empty Specifiers when parsing fails, so a bad case shows up in both expectations that follow it.
 */
#include "python-packaging/version/specifiers.hpp"
#include "internal/test_helpers.hpp"

#include <gtest/gtest.h>

namespace pypkg::version {
namespace {

using shorthand::Groups;
using shorthand::S;
using shorthand::V;

using Texts = std::vector<std::string>;

// Each expected group is written as its clauses in brackets, joined by ", ". Blank text and empty
// comma slots give one empty group, and "*" is read as ">=0.0.0".
TEST(NewSpecifiers, ReadsGroupsAndClauses) {
  struct Case {
    std::string_view text;
    Texts groups;
    std::string_view string;
  };
  const Case cases[] = {
      {"", {"[]"}, ""},
      {" \t\u3000", {"[]"}, ""},  // Unicode white space counts as blank here
      {",", {"[]"}, ""},
      {" , ,", {"[]"}, ""},
      {">=1.0,<2", {"[>=1.0, <2]"}, ">=1.0,<2"},
      {" >= 1.0 , < 2 || ~= 3.1 ", {"[>=1.0, <2]", "[~=3.1]"}, ">=1.0,<2||~=3.1"},
      {">=1.0,,<2", {"[>=1.0, <2]"}, ">=1.0,<2"},
      {",>=1", {"[>=1]"}, ">=1"},
      {">=1.0 , , ", {"[>=1.0]"}, ">=1.0"},
      {"1.0", {"[1.0]"}, "1.0"},
      {"V1.0RC1", {"[V1.0RC1]"}, "V1.0RC1"},
      {"*", {"[>=0.0.0]"}, ">=0.0.0"},
      {" * ", {"[>=0.0.0]"}, ">=0.0.0"},
      {">=1.0 || *", {"[>=1.0]", "[>=0.0.0]"}, ">=1.0||>=0.0.0"},
      {"===foo", {"[===foo]"}, "===foo"},
      {"=== foo", {"[===foo]"}, "===foo"},
      {"==1.0+abc", {"[==1.0+abc]"}, "==1.0+abc"},
      {"==1.0.*,!=1.0.1", {"[==1.0.*, !=1.0.1]"}, "==1.0.*,!=1.0.1"},
      {"=1.0||2.0", {"[=1.0]", "[2.0]"}, "=1.0||2.0"},
      {"\v>=1\v,\v<2\v", {"[>=1, <2]"}, ">=1,<2"},
      {">=1.0,", {"[>=1.0]"}, ">=1.0"},
      // A comma before "||" is its group's trailing comma.
      {">=1,||5", {"[>=1]", "[5]"}, ">=1||5"},
      {"===foo,||5", {"[===foo]", "[5]"}, "===foo||5"},
  };
  // The case text is streamed into each failure message, so a failing row can be found among the
  // others.
  for (const Case& c : cases) {
    const Specifiers s = S(c.text);
    EXPECT_EQ(Groups(s), c.groups) << c.text;
    EXPECT_EQ(s.String(), c.string) << c.text;
  }
}

// Len counts clauses across all groups: two in the first group plus one in the second gives 3.
// Original keeps the spacing inside a clause but not around it, while String drops it.
TEST(NewSpecifiers, ClauseAccessors) {
  const Specifiers s = S(" >= 1.0 , < 2 || ~= 3.1 ");
  EXPECT_EQ(s.Len(), 3U);
  const std::vector<Specifier> list = s.List();
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[0].Original(), ">= 1.0");
  EXPECT_EQ(list[0].Operator(), ">=");
  EXPECT_EQ(list[0].Version(), "1.0");
  EXPECT_EQ(list[2].String(), "~=3.1");

  // A clause with no operator has an empty Operator, and "===" takes its operand verbatim.
  const Specifier bare = S("1.0").List().at(0);
  EXPECT_EQ(bare.Operator(), "");
  EXPECT_EQ(bare.Version(), "1.0");
  const Specifier arbitrary = S("===foo").List().at(0);
  EXPECT_EQ(arbitrary.Operator(), "===");
  EXPECT_EQ(arbitrary.Version(), "foo");

  EXPECT_EQ(S("").Len(), 0U);
  EXPECT_EQ(Specifiers().Len(), 0U);
  EXPECT_EQ(Specifiers().String(), "");
}

// Structural faults name the whole text, or the offending "||" segment with its leading space
// kept. Errors found while reading a version carry only the rule broken.
TEST(NewSpecifiers, RefusesMalformedText) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"||1.0",
       R"(improper constraint: empty || segment in "||1.0" (a leading, trailing or doubled || is not allowed))"},
      {"1.0||",
       R"(improper constraint: empty || segment in "1.0||" (a leading, trailing or doubled || is not allowed))"},
      {"1.0 || || 2",
       R"(improper constraint: empty || segment in "1.0 || || 2" (a leading, trailing or doubled || is not allowed))"},
      {"1.0 || ,",
       R"(improper constraint: " ," has no constraints in it (an empty || segment is not allowed))"},
      {"1.0 2.0", "improper constraint: 1.0 2.0"},
      {">=1.0;python_version", "improper constraint: >=1.0;python_version"},
      {">=1.0)", "improper constraint: >=1.0)"},
      {"=== foo bar", "improper constraint: === foo bar"},
      // "|" belongs to the group separator: an operand ending in it would print
      // as "|||", which reads back as other groups.
      {"===|,||5", "improper constraint: ===|,"},
      {"===|", "improper constraint: ===|"},
      {"===a|b", "improper constraint: ===a|b"},
      {">=1 || ===a|,<2", "improper constraint:  ===a|,<2"},
      {"=>1.0", "improper constraint: =>1.0"},
      {"1.0 || >=x", "improper constraint:  >=x"},
      {">=1.0.0.", "improper constraint: >=1.0.0."},
      {"~=1", "the compatible operator requires at least two digits in the release segment"},
      {">1.0.*", "a wild card is not allowed"},
      {"~=1.0.*", "a wild card is not allowed"},
      {"<=1.0+local", "local versions cannot be specified"},
      {"~=1.0+local", "local versions cannot be specified"},
      {"==1.0a1.*",
       "the (non)equality operators don't allow to use a wild card and a pre, dev, post, or local version "
       "together"},
      {"!=1.0.post1.*",
       "the (non)equality operators don't allow to use a wild card and a pre, dev, post, or local version "
       "together"},
  };
  // ASSERT_FALSE ends the test before error() is read on a result that holds a value.
  for (const Case& c : cases) {
    const auto s = NewSpecifiers(c.text);
    ASSERT_FALSE(s.has_value()) << c.text;
    EXPECT_EQ(s.error().message(), c.message) << c.text;
  }
}

// The sanitiser rewrites each operand before it is parsed as a version, and the error quotes the
// rewritten text.
TEST(NewSpecifiers, SanitisedOperandThatDoesNotParse) {
  const auto s = NewSpecifiersWithSanitizer(">=1.0", [](std::string_view) { return std::string("x"); });
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message(), "version parse error (x): malformed version: x");
  // The operand of "===" is never sanitised.
  const auto arbitrary =
      NewSpecifiersWithSanitizer("===foo", [](std::string_view) { return std::string("x"); });
  ASSERT_TRUE(arbitrary.has_value());
  EXPECT_EQ(arbitrary->String(), "===foo");
}

std::string Identity(std::string_view text) {
  return std::string(text);
}

// The CRAN clean-up: other characters become dots, runs of dots one, none at the ends.
std::string Cran(std::string_view text) {
  std::string out;
  // Digits are copied and any other character adds at most one dot; leading ones add none. Tracing
  // "1.0.*" gives "1", "1.", "1.0" and "1.0.", the "*" is dropped after a dot, and the trailing
  // dot is trimmed, leaving "1.0".
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      out += c;
    } else if (!out.empty() && out.back() != '.') {
      out += '.';
    }
  }
  while (!out.empty() && out.back() == '.') {
    out.pop_back();
  }
  return out;
}

// Hyphens become dots, so "1.2-3" reads as 1.2.3 and "1.0-1" matches 1.0.1 but not 1.0.post1.
TEST(NewRSpecifiers, ReadsHyphensAsDots) {
  const auto s = NewRSpecifiers(">= 1.2-3", Identity);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->String(), ">=1.2.3");
  const auto bare = NewRSpecifiers("1.0-1", Identity);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->String(), "1.0.1");
  EXPECT_TRUE(bare->Check(V("1.0.1")));
  EXPECT_FALSE(bare->Check(V("1.0.post1")));
  // The sanitiser sees the operand with its ".*"; the CRAN clean-up removes it.
  const auto wild = NewRSpecifiers("==1.0.*", Cran);
  ASSERT_TRUE(wild.has_value());
  EXPECT_EQ(wild->String(), "==1.0");
  // With the wild card cleaned away, "==1.0" is an exact match: 1.0.3 fails and 1.0 passes.
  EXPECT_FALSE(wild->Check(V("1.0.3")));
  EXPECT_TRUE(wild->Check(V("1.0")));
  // The Python flavour leaves hyphens alone: 1.0-1 is a post-release there.
  EXPECT_TRUE(S("1.0-1").Check(V("1.0.post1")));
}

// Check matches whether or not a version is a pre-release, as "<2" against 1.0a1 shows. A version
// passes when every clause of at least one group holds. 3.5 meets ~=3.1, while 4.0 and 0.5 meet
// neither group. The empty set accepts everything, but "*" as ">=0.0.0" refuses 0.0.0.dev0, which
// orders before 0.0.0.
TEST(Specifiers, CheckIgnoresPreReleasePolicy) {
  struct Case {
    std::string_view set;
    std::string_view version;
    bool want;
  };
  const Case cases[] = {
      {"", "1.0", true},
      {"", "0.0.0.dev0", true},
      {",", "2.0b1", true},
      {"*", "0.0.0.dev0", false},
      {"*", "0.1", true},
      {"*", "0", true},
      {"<2", "1.0a1", true},
      {">=1.0", "2.0b1", true},
      {">=1.0,<2", "2.0", false},
      {">=1.0,<2", "1.5", true},
      {">=1.0,<2 || ~=3.1", "3.5", true},
      {">=1.0,<2 || ~=3.1", "4.0", false},
      {">=1.0,<2 || ~=3.1", "0.5", false},
      {"===foo || >=1", "1.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(c.set).Check(V(c.version)), c.want) << c.set << " with " << c.version;
  }
  // Default-constructed sets and clauses accept any version.
  EXPECT_TRUE(Specifiers().Check(V("1.0")));
  EXPECT_TRUE(Specifier().Check(V("1.0")));
}

// In these cases a set reports kTrue when one of its clauses names a pre-release, in either group.
// Otherwise it reports kNone, even when its clauses answer kFalse.
TEST(Specifiers, PreReleasePolicy) {
  struct Case {
    std::string_view set;
    PreReleases want;
  };
  const Case cases[] = {
      {">=1.0a1", PreReleases::kTrue}, {">=1.0", PreReleases::kNone},
      {"!=1.0a1", PreReleases::kNone}, {"===1.0a1", PreReleases::kTrue},
      {"===foo", PreReleases::kNone},  {"1.0a1", PreReleases::kTrue},
      {"==1.*", PreReleases::kNone},   {"<1 || >=2.0.dev1", PreReleases::kTrue},
      {"", PreReleases::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(c.set).PreReleases(), c.want) << c.set;
  }
  // The clauses' own answers.
  EXPECT_EQ(S("!=1.0a1").List()[0].PreReleases(), PreReleases::kFalse);
  EXPECT_EQ(S("==1.*").List()[0].PreReleases(), PreReleases::kFalse);
  EXPECT_EQ(S("=1.*").List()[0].PreReleases(), PreReleases::kNone);
  EXPECT_EQ(S(">=1.0").List()[0].PreReleases(), PreReleases::kFalse);
  EXPECT_EQ(S("===foo").List()[0].PreReleases(), PreReleases::kNone);
  EXPECT_EQ(Specifier().PreReleases(), PreReleases::kNone);
  // An explicit policy wins.
  const auto refused = NewSpecifiers(">=1.0a1", {PreReleaseOption{PreReleases::kFalse}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->PreReleases(), PreReleases::kFalse);
  const auto last_wins =
      NewSpecifiers("", {PreReleaseOption{PreReleases::kFalse}, PreReleaseOption{PreReleases::kTrue}});
  ASSERT_TRUE(last_wins.has_value());
  EXPECT_EQ(last_wins->PreReleases(), PreReleases::kTrue);

  EXPECT_EQ(String(PreReleases::kNone), "none");
  EXPECT_EQ(String(PreReleases::kTrue), "true");
  EXPECT_EQ(String(PreReleases::kFalse), "false");
  // A value outside the enumerators prints as "unknown".
  EXPECT_EQ(String(static_cast<PreReleases>(7)), "unknown");
}

}  // namespace
}  // namespace pypkg::version
