#include "python-packaging/requirement/requirement.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pypkg::requirement {
namespace {

using ::testing::ElementsAre;

TEST(Parse, ReadsAndCanonicalisesTheParts) {
  const auto req = Parse("Requests[Security,SOCKS]>=2.0");
  ASSERT_TRUE(req) << req.error().message();
  EXPECT_EQ(req->Name, "Requests");
  EXPECT_THAT(req->Extras, ElementsAre("security", "socks"));
  EXPECT_EQ(req->Specifiers.String(), ">=2.0");
  EXPECT_EQ(req->String(), "Requests[security,socks]>=2.0");

  const auto repeated = Parse("pkg[a_b,A-B]");
  ASSERT_TRUE(repeated);
  EXPECT_THAT(repeated->Extras, ElementsAre("a-b", "a-b"));

  const auto bare = Parse("pkg");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Specifiers.Len(), 0u);
  EXPECT_TRUE(bare->Specifiers.groups().empty());
  EXPECT_EQ(bare->URL, "");
  EXPECT_TRUE(bare->Marker.IsEmpty());
  EXPECT_EQ(bare->String(), "pkg");
}

TEST(String, PrintsALineThatParsesToTheSameRequirement) {
  struct Case {
    std::string_view text;
    std::string_view printed;
  };
  const Case cases[] = {
      {"pkg (>= 1.0, < 2)", "pkg>=1.0,<2"},
      {"pkg==1.0;os_name=='nt'", R"(pkg==1.0; os_name == "nt")"},
      {"pkg @ file:///wheels/x.whl ; os_name=='nt'", R"(pkg @ file:///wheels/x.whl ; os_name == "nt")"},
      {"pkg @ file:///wheels/x.whl", "pkg @ file:///wheels/x.whl"},
      {"pkg[Extra]; extra == 'X' and os_name == \"a'b\"", R"(pkg[extra]; extra == "x" and os_name == "a'b")"},
      {"pkg; os_name == 'a\\\\b\"c\\x27d'", R"(pkg; os_name == "a\\b\x22c'd")"},
      {"p[Ka_, b__]", "p[ka_,b_]"},
  };
  for (const auto& c : cases) {
    const auto req = Parse(c.text);
    ASSERT_TRUE(req) << c.text << "\n" << req.error().message();
    EXPECT_EQ(req->String(), c.printed);
    const auto again = Parse(req->String());
    ASSERT_TRUE(again) << req->String() << "\n" << again.error().message();
    EXPECT_EQ(again->String(), req->String());
    EXPECT_EQ(again->Extras, req->Extras);
  }
}

TEST(Parse, FailsWithTheSentinelAndTheCause) {
  struct Case {
    std::string_view text;
    std::string want;
  };
  const Case cases[] = {
      {"", "invalid PEP 508 requirement: Expected package name\n\n^"},
      {"pkg;",
       "invalid PEP 508 requirement: invalid marker expression: Expected a marker variable or quoted "
       "string\npkg;\n    ^"},
      {"pkg; os_name == 'nt' junk",
       "invalid PEP 508 requirement: Expected end of requirement string\npkg; os_name == 'nt' junk\n" +
           std::string(21, ' ') + "^"},
  };
  for (const auto& c : cases) {
    const auto req = Parse(c.text);
    ASSERT_FALSE(req) << c.text;
    EXPECT_EQ(req.error().message(), c.want);
    EXPECT_TRUE(core::is(req.error(), ErrInvalidRequirement()));
  }
  const auto bad_version = Parse("pkg>=foo");
  ASSERT_FALSE(bad_version);
  const auto specifier_error = version::NewSpecifiers(">=foo");
  ASSERT_FALSE(specifier_error);
  EXPECT_EQ(bad_version.error().message(),
            "invalid PEP 508 requirement: invalid version specifier \">=foo\": " +
                specifier_error.error().message());
  EXPECT_TRUE(core::is(bad_version.error(), ErrInvalidRequirement()));

  // A version token may hold "||", but a requirement has no alternatives.
  EXPECT_EQ(Parse("p>1||,====").error().message(),
            "invalid PEP 508 requirement: invalid version specifier \">1||,====\": "
            "alternatives (||) are not part of a PEP 508 requirement");
}

}  // namespace
}  // namespace pypkg::requirement
