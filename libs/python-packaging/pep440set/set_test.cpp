#include "python-packaging/pep440set/set.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/bound.hpp"
#include "internal/test_helpers.hpp"

namespace pypkg::pep440set {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using shorthand::S;
using shorthand::V;
using ::testing::HasSubstr;

struct TextCase {
  const char* specifiers;
  bool complement;
  const char* text;
};

TEST(Set, CommonSpecifiersAndTheirComplementsReadAsTheOperatorsThatMakeThem) {
  const TextCase cases[] = {
      {"==1.0", false, "==1.0"},
      {"==1.0+abc", false, "==1.0+abc"},
      {"!=1.0", false, "!=1.0"},
      {">=1.0", false, ">=1.0"},
      {">1.0", false, ">1.0"},
      {">1.0.post1", false, ">1.0.post1"},
      {">1.0a1", false, ">=1.0a2.dev0"},
      {"<2.0", false, "<2.0"},
      {"<2.0a1", false, "<2.0a1"},
      {"<=1.0", false, "<=1.0"},
      {"~=1.4.5", false, ">=1.4.5,<1.5"},
      {"~=2.2.post3", false, ">=2.2.post3,<3"},
      {"==1.4.*", false, "==1.4.*"},
      {">=1.0,<2.0", false, ">=1.0,<2.0"},
      {"", false, "*"},
      {">=1.0", true, "<1.0[+pre]"},
      {"<=1.0", true, ">=1.0.post0.dev0"},
      {">1.0", true, "<=1.0[+post]"},
      {"<2.0", true, ">=2.0.dev0"},
      {"!=1.4.*", false, "<1.4 || >=1.5.dev0"},
      {"==1.0+abc", true, "!=1.0+abc"},
      {">1.0.dev1", false, ">1.0.dev1"},
      {"==1.0", true, "!=1.0"},
      {">=1!1.0,<=1!2", false, ">=1!1.0,<=1!2"},
  };
  for (const TextCase& c : cases) {
    const Set s = S(c.specifiers);
    EXPECT_EQ((c.complement ? s.Complement() : s).String(), c.text)
        << (c.complement ? "complement of " : "") << c.specifiers;
  }
  // A local label in the operand of "<" is dropped; "<=" keeps only its public version.
  EXPECT_EQ(FromSpecifiers(shorthand::Clause("<", "1.0+abc"))->String(), "<1.0");
  EXPECT_EQ(FromSpecifiers(shorthand::Clause("<=", "1.0+abc"))->String(), "<=1.0");
  EXPECT_EQ(Set().String(), "<none>");
  EXPECT_EQ(Exactly(V("1.0")).Complement().String(), "!=1.0");
}

struct MemberCase {
  const char* specifiers;
  std::vector<const char*> in;
  std::vector<const char*> out;
};

TEST(Set, HoldsWhatTheOperatorAdmitsAtItsBound) {
  const MemberCase cases[] = {
      {"==1.0", {"1.0", "1.0.0", "1.0+anything"}, {"1.0.post1", "1.0.dev0", "1.0a1"}},
      {"=1.0", {"1.0", "1.0+x"}, {"1.1"}},
      {"1.0", {"1.0", "1.0+x"}, {"1.1"}},
      {"==1.0+abc", {"1.0+abc"}, {"1.0", "1.0+abd", "1.0+ab"}},
      {"!=1.0", {"1.0.post1", "0.9", "1.0.dev0"}, {"1.0", "1.0+abc"}},
      {">1.0", {"1.0.1", "1.1.dev0"}, {"1.0", "1.0+abc", "1.0.post1", "1.0.0.post2"}},
      {">1.0a1", {"1.0a2.dev0", "1.0", "1.0b1.post1"}, {"1.0a1.post1", "1.0a1+abc", "1.0a1"}},
      {">1.0rc9", {"1.0rc10.dev0"}, {"1.0rc9.post1"}},
      {">1.0.post1", {"1.0.post2", "1.1"}, {"1.0.post1", "1.0.post1+abc"}},
      {">1.0.dev1", {"1.0.dev2", "1.0a1", "1.0.post1"}, {"1.0.dev1+x"}},
      {"<2.0", {"1.9", "1.9.post1"}, {"2.0.dev0", "2.0a1", "2.0"}},
      {"<2.0a1", {"2.0.dev0", "1.9"}, {"2.0a1", "2.0a2"}},
      {"<2.0.post1", {"2.0", "2.0+x", "2.0rc1"}, {"2.0.post1.dev0"}},
      {"<=1.0", {"1.0", "1.0+abc", "0.1"}, {"1.0.post0.dev0", "1.0.post1"}},
      {"~=1.4.5", {"1.4.5", "1.4.9"}, {"1.5.dev0", "1.4.4", "1.5"}},
      {"~=2.2.post3", {"2.9", "2.2.post3"}, {"3.0a1", "2.2.post2"}},
      {"~=1.4.5a4", {"1.4.5a4", "1.4.9"}, {"1.5.dev0", "1.4.5a3"}},
      {"~=1.4.5c1", {"1.4.5rc1", "1.4.5.post1"}, {"1.4.6.dev0", "1.4.9"}},
      {"~=v1.4.5", {"1.4.6"}, {"1.5"}},
      {"==1.4.*", {"1.4.dev0", "1.4a1", "1.4", "1.4.post1", "1.4.9"}, {"1.5.dev0", "1!1.4", "1.3.9"}},
      {"==1.9.*", {"1.9.12"}, {"1.10.dev0"}},
      {"==1.4.0.*", {"1.4"}, {"1.4.1"}},
      {"!=1.4.*", {"1.3", "1.5.dev0"}, {"1.4.post1"}},
      {">=1!1.0", {"1!1.0"}, {"5.0"}},
      {"<1!1.0", {"5.0"}, {"1!1.0"}},
      {"", {"0", "1!0.dev0", "1.0+x"}, {}},
  };
  for (const MemberCase& c : cases) {
    const Set s = S(c.specifiers);
    for (const char* v : c.in) {
      EXPECT_TRUE(s.Contains(V(v))) << c.specifiers << " should hold " << v;
    }
    for (const char* v : c.out) {
      EXPECT_FALSE(s.Contains(V(v))) << c.specifiers << " should not hold " << v;
    }
  }
  for (const char* v : {"0", "1.0", "1!2+x"}) {
    EXPECT_FALSE(Set().Contains(V(v)));
  }
}

TEST(Set, RefusesWhatNoSetExpresses) {
  for (const char* text : {">=1,<2||>=3", "===1.0"}) {
    auto specs = version::NewSpecifiers(text);
    ASSERT_TRUE(specs.has_value()) << text;
    EXPECT_THAT(FromSpecifiers(*specs), IsError(ErrNoSetEquivalent())) << text;
  }
  for (const char* op : {">=", "~=", "<"}) {
    EXPECT_THAT(FromSpecifiers(shorthand::Clause(op, "1.*")), IsError(ErrNoSetEquivalent())) << op;
  }
  EXPECT_THAT(FromSpecifiers(shorthand::Clause("===", "1.0")),
              IsErrorWith("pep440set: specifier has no version-set equivalent: ===1.0"));
  const version::Specifier odd("=>", "1.0", "=>1.0", nullptr);
  EXPECT_THAT(FromSpecifiers(version::Specifiers({{odd}}, version::PreReleases::kNone)),
              IsErrorWith("pep440set: specifier has no version-set equivalent: unknown operator \"=>\""));
  const version::Specifier junk(">=", "x.y", ">=x.y", nullptr);
  EXPECT_THAT(FromSpecifiers(version::Specifiers({{junk}}, version::PreReleases::kNone)),
              IsErrorWith("pep440set: operand \"x.y\": malformed version: x.y"));
  // A single release segment leaves "~=" no prefix to stay within.
  for (const char* operand : {"1", "1a1", "1.post2"}) {
    EXPECT_THAT(FromSpecifiers(shorthand::Clause("~=", operand)),
                IsErrorWith(HasSubstr("~= needs at least two release segments")))
        << operand;
  }
}

TEST(Set, UnionsMergeOnlyCutsThatTouch) {
  const Set touching = S(">=1.0,<2.0").Union(S(">=2.0.dev0"));
  EXPECT_EQ(touching.spans().size(), 1u);
  EXPECT_EQ(touching.String(), ">=1.0");
  // The pre-releases of 2.0 lie between <2.0 and >=2.0.
  const Set apart = S(">=1.0,<2.0").Union(S(">=2.0"));
  EXPECT_EQ(apart.String(), ">=1.0,<2.0 || >=2.0");
  EXPECT_FALSE(apart.Contains(V("2.0a1")));
  EXPECT_TRUE(S("<1").Union(S(">=1")).Union(S("==1.0a1")).Contains(V("1.0a1")));
}

TEST(Set, EqualityComplementAndSingletonFollowTheShapeOfSpans) {
  for (const char* text : {"==1.0", ">1.0", "!=1.4.*", "<2.0a1", ">=1.0,<2.0", ""}) {
    EXPECT_TRUE(S(text).Complement().Complement().Equal(S(text))) << text;
  }
  EXPECT_TRUE(Set().Complement().Equal(Full()));
  EXPECT_TRUE(Full().Complement().IsEmpty());
  // The same versions through different cuts are not equal sets.
  EXPECT_FALSE(S("~=1.4").Equal(S(">=1.4,<2")));
  EXPECT_TRUE(S("<1.5").Equal(S("<1.5.dev0")));

  EXPECT_EQ(S("==1.0").Singleton().value_or(version::Version()).String(), "1.0");
  EXPECT_EQ(S("==1.0+abc").Singleton().value_or(version::Version()).String(), "1.0+abc");
  EXPECT_FALSE(S("==1.4.*").Singleton().has_value());
  EXPECT_FALSE(S("!=1.0").Singleton().has_value());
  const Set meet = S(">=1.0").Intersect(S("<=1.0"));
  EXPECT_EQ(meet.Singleton().value_or(version::Version()).String(), "1.0");
  EXPECT_EQ(meet.String(), "==1.0");
}

TEST(Set, OnlyHoldsTheOneReleaseWithoutItsLocalVariants) {
  const Set only = Only(V("1.0"));
  EXPECT_TRUE(only.Contains(V("1.0")));
  EXPECT_FALSE(only.Contains(V("1.0+cpu")));
  EXPECT_TRUE(only.IsSubsetOf(S("!=1.0+cpu")));
  EXPECT_TRUE(only.IsSubsetOf(Exactly(V("1.0"))));
  EXPECT_EQ(only.Singleton().value_or(version::Version()).String(), "1.0");
  EXPECT_TRUE(Only(V("1.0+cpu")).Equal(Exactly(V("1.0+cpu"))));
}

TEST(Bound, OrdersLocalLabelsAsBytesAndEpochsFirst) {
  EXPECT_EQ(cmpBound(Bound::At(V("1.0+10"), Edge::kAt), Bound::At(V("1.0+9"), Edge::kAt)), -1);
  EXPECT_EQ(cmpBound(Bound::At(V("1!1.0"), Edge::kAt), Bound::At(V("5.0"), Edge::kReleaseEnd)), 1);
  // Two release-start cuts of one release are one cut, whatever else they carry.
  EXPECT_EQ(cmpBound(Bound::At(V("1.5"), Edge::kReleaseStart), Bound::At(V("1.5.0a1"), Edge::kReleaseStart)),
            0);
  // ... but a release start and the cut below its first dev release stay apart.
  EXPECT_EQ(cmpBound(Bound::At(V("1.5"), Edge::kReleaseStart), Bound::At(V("1.5.dev0"), Edge::kAt)), -1);
  EXPECT_EQ(cmpBound(Bound::At(V("1.0+z"), Edge::kAbove), Bound::At(V("1.0"), Edge::kAboveLocals)), -1);
  EXPECT_EQ(cmpBound(Bound::MinusInf(), Bound::At(V("0"), Edge::kReleaseStart)), -1);
  EXPECT_EQ(incrementDigits("199"), "200");
  EXPECT_EQ(incrementDigits("99"), "100");
  EXPECT_THAT(incrementLastSegment("1!2.x"), IsErrorWith("pep440set: release segment \"x\" is not numeric"));
  EXPECT_EQ(incrementLastSegment("1!2.9").value_or(version::Version()).String(), "1!2.10");
}

}  // namespace
}  // namespace pypkg::pep440set
