#include "requirements/markers/markers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jsonenc/jsonenc.hpp"

namespace requirements::markers {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(Parse, ReadsAndJoinedClauses) {
  struct Case {
    std::string_view text;
    std::vector<Clause> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"bioc_version == '3.18'", {{"bioc_version", "==", "3.18"}}},
           {"  bioc_version==\"3.18\"  ", {{"bioc_version", "==", "3.18"}}},
           {"'3.18' > bioc_version", {{"bioc_version", "<", "3.18"}}},
           {"'3.18' <= bioc_version", {{"bioc_version", ">=", "3.18"}}},
           {"'1' != _x9", {{"_x9", "!=", "1"}}},
           {"a == '1' AND b != '2'", {{"a", "==", "1"}, {"b", "!=", "2"}}},
           {"a >= \"1' and\tb < ''", {{"a", ">=", "1"}, {"b", "<", ""}}},
       }) {
    const auto clauses = Parse(c.text);
    ASSERT_TRUE(clauses.has_value()) << c.text << ": " << clauses.error().message();
    EXPECT_EQ(*clauses, c.want) << c.text;
  }
}

TEST(Parse, RefusesWhatTheLanguageLacks) {
  const std::string malformed_tail =
      ": expected 'variable <op> \"value\"' with op one of ==, !=, >=, <=, >, <";
  struct Case {
    std::string_view text;
    std::string want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"   ", "empty marker expression"},
           {"a == '1' or b == '2'",
            "marker \"a == '1' or b == '2'\": 'or' and set operators are not supported (only 'and'-combined "
            "comparison clauses)"},
           {"x == 'OR'",
            "marker \"x == 'OR'\": 'or' and set operators are not supported (only 'and'-combined comparison "
            "clauses)"},
           {"x in 'a b'", "malformed marker clause \"x in 'a b'\"" + malformed_tail},
           {"x == 'a and b'", "malformed marker clause \"x == 'a\"" + malformed_tail},
           {"x == 1", "malformed marker clause \"x == 1\"" + malformed_tail},
           {"a == '1' and", "malformed marker clause \"a == '1' and\"" + malformed_tail},
       }) {
    const auto clauses = Parse(c.text);
    ASSERT_FALSE(clauses.has_value()) << c.text;
    EXPECT_EQ(clauses.error().message(), c.want);
  }
}

TEST(Parse, KeepsCredentialsOutOfMessages) {
  for (const std::string_view text :
       {"u == 'https://me:secret@host/simple' or x == '1'", "u === 'https://me:secret@host/simple'"}) {
    const auto clauses = Parse(text);
    ASSERT_FALSE(clauses.has_value());
    EXPECT_THAT(clauses.error().message(), Not(HasSubstr("secret")));
    EXPECT_THAT(clauses.error().message(), HasSubstr("me:***@host"));
  }
}

TEST(Evaluate, ComparesAsPEP440Versions) {
  struct Case {
    std::vector<Clause> clauses;
    std::string_view value;
    bool want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{{"bioc_version", "==", "3.18"}}, "3.18.0", true},
           {{{"bioc_version", "==", "3.18"}}, "3.17", false},
           {{{"bioc_version", "==", "3.18"}}, "devel", false},
           {{{"bioc_version", "!=", "3.18"}}, "3.18.0", false},
           {{{"bioc_version", "<", "3.10"}}, "3.9", true},
           {{{"bioc_version", ">=", "3.17"}, {"bioc_version", "==", "3.18"}}, "3.18", true},
           {{{"bioc_version", ">=", "3.19"}, {"missing", "==", "1"}}, "3.18", false},
           {{{"bioc_version", "==", "abc"}}, "devel", false},
           {{}, "3.18", true},
       }) {
    const auto holds = Evaluate(c.clauses, {{"bioc_version", std::string(c.value)}});
    ASSERT_TRUE(holds.has_value()) << holds.error().message();
    EXPECT_EQ(*holds, c.want) << c.value;
  }
}

TEST(Evaluate, FailsOnMissingVariablesAndBadConstraints) {
  const auto missing = Evaluate({{"bioc_version", "==", "3.18"}}, {{"os", "linux"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "unsupported marker variable \"bioc_version\"");

  const auto bad = Evaluate({{"bioc_version", "==", "abc"}}, {{"bioc_version", "3.18"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().message(), ::testing::StartsWith("invalid marker version constraint \"==abc\": "));
  ASSERT_NE(bad.error().cause(), nullptr);
}

TEST(Clause, WritesItsJSONKeys) {
  EXPECT_EQ(jsonenc::encode(Clause{"bioc_version", "==", "3.18"}.ToJSON()),
            R"({"variable":"bioc_version","op":"==","value":"3.18"})");
}

}  // namespace
}  // namespace requirements::markers
