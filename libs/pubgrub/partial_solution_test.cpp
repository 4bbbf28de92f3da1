#include "pubgrub/partial_solution.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/int_set.hpp"
#include "internal/toy_provider.hpp"

namespace pubgrub {
namespace {

using core::testing::IsErrorWith;
using testing::IntSet;
using testing::N;
using testing::Name;
using ::testing::ElementsAre;
using I = Incompatibility<Name, IntSet>;
using T = Term<IntSet>;

// A cause for derivations; the partial solution never looks inside it.
const IncompatibilityRef<Name, IntSet>& AnyCause() {
  static const auto cause = I::New(Kind::kDependency, {});
  return cause;
}

TEST(PartialSolution, RelationsOfPackagesWithoutAssignments) {
  PartialSolution<Name, IntSet> ps;
  EXPECT_EQ(ps.Relation(N("p"), T::Positive(IntSet())), Relation::kContradicted);
  EXPECT_EQ(ps.Relation(N("p"), T::Negative(IntSet::Exactly(1))), Relation::kInconclusive);
  EXPECT_EQ(ps.Relation(N("p"), T::Positive(IntSet::Exactly(1))), Relation::kInconclusive);
}

TEST(PartialSolution, DecisionsOpenLevelsAndMustBeEligible) {
  PartialSolution<Name, IntSet> ps;
  ps.Derive(N("p"), T::Positive(IntSet::Range(1, 5)), AnyCause());
  EXPECT_EQ(ps.BaseLevel(), 0);
  EXPECT_FALSE(ps.Eligible(N("p"), IntSet()));
  EXPECT_FALSE(ps.Eligible(N("p"), IntSet::Exactly(7)));
  EXPECT_TRUE(ps.Eligible(N("q"), IntSet::Exactly(7)));
  EXPECT_THAT(
      ps.Decide(N("p"), IntSet::Exactly(7)),
      IsErrorWith(
          "solver: ineligible decision p 7 (§8): the accumulated term is [1, 5); deciding it would make "
          "every later relation test about p answer Satisfied"));
  ASSERT_OK(ps.Decide(N("p"), IntSet::Exactly(2)));
  EXPECT_EQ(ps.Level(), 1);
  ASSERT_NE(ps.DecisionFor(N("p")), nullptr);
  EXPECT_TRUE(ps.DecisionFor(N("p"))->Equal(IntSet::Exactly(2)));
  EXPECT_EQ(ps.Relation(N("p"), T::Positive(IntSet::Range(0, 3))), Relation::kSatisfied);
  EXPECT_EQ(ps.BaseLevel(), 1);
}

TEST(PartialSolution, SatisfiersOfAnIncompatibility) {
  PartialSolution<Name, IntSet> ps;
  ps.Derive(N("x"), T::Positive(IntSet::Full()), AnyCause());       // 0
  ps.Derive(N("y"), T::Positive(IntSet::Full()), AnyCause());       // 1
  ps.Derive(N("x"), T::Positive(IntSet::Exactly(9)), AnyCause());   // 2
  ps.Derive(N("a"), T::Positive(IntSet::Range(1, 3)), AnyCause());  // 3
  ps.Derive(N("y"), T::Positive(IntSet::Exactly(4)), AnyCause());   // 4
  ASSERT_OK(ps.Decide(N("b"), IntSet::Exactly(6)));                 // 5
  const auto x = I::New(Kind::kDerived, {{N("a"), T::Positive(IntSet::Range(0, 4))},
                                         {N("b"), T::Positive(IntSet::Range(5, 8))}});
  const auto satisfier = ps.SatisfierOf(*x);
  ASSERT_TRUE(satisfier.has_value());
  EXPECT_EQ(satisfier->first, 5u);
  EXPECT_EQ(satisfier->second, N("b"));
  EXPECT_FALSE(ps.SatisfierOf(*I::New(Kind::kDerived, {{N("b"), T::Positive(IntSet::Exactly(1))}})));
  EXPECT_FALSE(ps.SatisfierOf(*I::New(Kind::kDerived, {})));
  EXPECT_EQ(ps.PreviousSatisfierOf(*x, 5), std::optional<std::size_t>(3));
  EXPECT_EQ(ps.PreviousSatisfierOf(*x, 99), std::nullopt);

  // For {p: [2, 6)}: [1, 5) then [3, 10) satisfy it together, not the second alone.
  PartialSolution<Name, IntSet> q;
  q.Derive(N("p"), T::Positive(IntSet::Range(1, 5)), AnyCause());
  q.Derive(N("p"), T::Positive(IntSet::Range(3, 10)), AnyCause());
  const auto y = I::New(Kind::kDerived, {{N("p"), T::Positive(IntSet::Range(2, 6))}});
  EXPECT_EQ(q.SatisfierOf(*y)->first, 1u);
  EXPECT_EQ(q.PreviousSatisfierOf(*y, 1), std::optional<std::size_t>(0));
  // A satisfier that suffices alone has no previous satisfier.
  const auto z = I::New(Kind::kDerived, {{N("p"), T::Positive(IntSet::Range(0, 20))}});
  EXPECT_EQ(q.PreviousSatisfierOf(*z, 0), std::nullopt);
}

TEST(PartialSolution, BacktrackKeepsLevelsUpToTheTarget) {
  PartialSolution<Name, IntSet> ps;
  ps.Derive(N("r"), T::Positive(IntSet::Range(0, 9)), AnyCause());
  for (const char* p : {"a", "b", "c"}) {
    ASSERT_OK(ps.Decide(N(p), IntSet::Exactly(1)));
    ps.Derive(N("r"), T::Negative(IntSet::Exactly(ps.Level())), AnyCause());
  }
  ps.BacktrackTo(7);
  EXPECT_EQ(ps.Len(), 7u) << "a level above the current one removes nothing";
  ps.BacktrackTo(1);
  EXPECT_EQ(ps.Level(), 1);
  EXPECT_EQ(ps.Len(), 3u);
  EXPECT_EQ(ps.DecisionFor(N("b")), nullptr);
  EXPECT_TRUE(ps.Accumulated(N("r"))->Equal(T::Positive(IntSet::Range(0, 1).Union(IntSet::Range(2, 9)))));
  EXPECT_EQ(ps.Accumulated(N("c")), nullptr);
  EXPECT_EQ(ps.BaseLevel(), 1);
  ps.BacktrackTo(-3);
  EXPECT_EQ(ps.Len(), 1u);
  EXPECT_EQ(ps.BaseLevel(), 0);
}

TEST(PartialSolution, UndecidedPackagesInOrderOfTheirFirstPositiveDerivation) {
  PartialSolution<Name, IntSet> ps;
  const auto undecided = [&] {
    std::vector<std::string> names;
    for (const Name& package : ps.Undecided()) names.push_back(package.String());
    return names;
  };
  ps.Derive(N("x"), T::Negative(IntSet::Exactly(1)), AnyCause());  // a negative term asks for nothing
  ps.Derive(N("y"), T::Positive(IntSet::Range(0, 9)), AnyCause());
  ps.Derive(N("x"), T::Positive(IntSet::Range(0, 9)), AnyCause());
  ps.Derive(N("y"), T::Positive(IntSet::Range(0, 5)), AnyCause());
  EXPECT_THAT(undecided(), ElementsAre("y", "x"));
  ASSERT_OK(ps.Decide(N("y"), IntSet::Exactly(2)));
  ps.Derive(N("y"), T::Positive(IntSet::Range(0, 3)), AnyCause());  // decided: stays out
  ps.Derive(N("z"), T::Positive(IntSet::Range(0, 9)), AnyCause());
  EXPECT_THAT(undecided(), ElementsAre("x", "z"));
  ASSERT_OK(ps.Decide(N("x"), IntSet::Exactly(3)));
  EXPECT_THAT(undecided(), ElementsAre("z"));
  ps.BacktrackTo(0);
  EXPECT_THAT(undecided(), ElementsAre("y", "x"));
}

}  // namespace
}  // namespace pubgrub
