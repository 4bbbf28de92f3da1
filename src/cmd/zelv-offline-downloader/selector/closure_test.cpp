// The closure at pins and the sweep over snapshots, over small generated
// snapshot files: packages that appear, disappear and change dependencies,
// suggested packages, and dependencies on base, recommended and absent names.
#include "cmd/zelv-offline-downloader/selector/closure.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/print_warning.hpp"

#include "core/testing/matchers.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace selector {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using rsfgraph::testing::At;
using rsfgraph::testing::File;
using rsfgraph::testing::Load;
using rsfgraph::testing::LoadBioc;
using rsfgraph::testing::Package;
using rsfgraph::testing::Removed;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Every kind, Suggests included. Given to root "a", it brings in its suggested "s", but not "t":
// deeper levels follow their own set, which leaves Suggests out.
const DepTypes kWithSuggests{.Depends = true, .Imports = true, .LinkingTo = true, .Suggests = true};

// The keys in std::map order, which is byte order, so upper case sorts first ("Rcpp", "X") and
// ElementsAre lists them that way.
std::vector<std::string> Names(const Closure& closure) {
  std::vector<std::string> names;
  for (const auto& [name, value] : closure) names.push_back(name);
  return names;
}

// Version and platform stay zero, as in closure warnings. Equality compares kind, package, version
// and platform key, so the expected and actual warnings match only on these.
Warning W(WarningKind kind, std::string package) {
  return {.Kind = kind, .Package = std::move(package)};
}

// Three snapshots. "a" 1.0 needed "old", which needed "oldDep"; "a" 2.0 needs
// "b" and suggests "s". "oldDep" 2.0 (after "old" left) needs "late".
std::vector<rsftypes::FullPackageRecord> History() {
  return {
      Package("a", {At("20240101", {File("1.0", "Imports: old", "", "a1")}),
                    At("20240201", {File("2.0", "Imports: b\nSuggests: s", "", "a2")})}),
      Package("old", {At("20240101", {File("1.0", "Imports: oldDep")}), Removed("20240201")}),
      Package("oldDep", {At("20240101", {File("1.0", "", "", "d1")}),
                         At("20240301", {File("2.0", "Imports: late", "", "d2")})}),
      Package("late", {At("20240301", {File("1.0", "", "", "late")})}),
      Package("b", {At("20240201",
                       {File("1.0", "Depends: R (>= 3.0), methods, c\nLinkingTo: Rcpp\nImports: ghostDep", "",
                             "b")})}),
      // "gone" joins only at the last snapshot: unresolved before, no warning.
      Package("c", {At("20240201", {File("1.0", "Imports: gone, MASS", "", "c")})}),
      Package("gone", {At("20240301", {File("1.0", "", "", "gone")})}),
      Package("Rcpp", {At("20240101", {File("1.0", "", "", "rcpp")})}),
      // Suggested by a root: its Imports come along, not its Suggests.
      Package("s", {At("20240201", {File("1.0", "Imports: u\nSuggests: t", "", "s")})}),
      Package("t", {At("20240201", {File("1.0", "", "", "t")})}),
      Package("u", {At("20240201", {File("1.0", "", "", "u")})}),
      // Known, never resolvable: a dependency and a requested name.
      Package("ghostDep", {Removed("20240101")}),
      Package("unavailable", {Removed("20240101")}),
  };
}

// Every snapshot source 1 serves; value() assumes the lookup succeeds for a graph that loaded.
std::vector<graph::Snapshot> AllOf(const graph::RepoGraph& graph) {
  return graph.AllSnapshots(1).value();
}

TEST(SweepClosureNames, UnionOverSnapshotsWithWarnings) {
  const auto graph = Load(History());
  ASSERT_NE(graph, nullptr);
  const std::vector<RequestedPackage> requested = {
      {"a", kWithSuggests}, {"unavailable", defaultDepTypes()}, {"nope", defaultDepTypes()}};
  // Any number of tasks at once gives the same names and warnings.
  for (int threads : {1, 8}) {
    // The same expectations must hold with one task and with eight, so the result cannot depend on
    // task order.
    auto result = SweepClosureNames({}, *graph, requested, AllOf(*graph), threads);
    ASSERT_OK(result);
    // "late" enters only through the repetition: "oldDep" joined at the first snapshot, and at the
    // third its 2.0 needs "late". "t", "MASS", "methods" and "R" never enter. "nope" is absent
    // because the repository never had it.
    EXPECT_THAT(Names(result->Closure),
                ElementsAre("Rcpp", "a", "b", "c", "gone", "late", "old", "oldDep", "s", "u", "unavailable"))
        << threads;
    EXPECT_TRUE(result->Closure.at("a").has_value());
    EXPECT_FALSE(result->Closure.at("unavailable").has_value());
    // Sorted by kind number: MissingDependency (2), RequestedNotFound (3), RequestedUnavailable
    // (4).
    EXPECT_THAT(result->Warnings, ElementsAre(W(WarningKind::MissingDependency, "ghostDep"),
                                              W(WarningKind::RequestedNotFound, "nope"),
                                              W(WarningKind::RequestedUnavailable, "unavailable")));
  }
}

TEST(SweepClosureNames, OnlyTheListedSnapshotsCount) {
  const auto graph = Load(History());
  ASSERT_NE(graph, nullptr);
  const std::vector<RequestedPackage> requested = {{"a", defaultDepTypes()}};
  // Only the first snapshot: "a" 1.0 needs "old", which needs "oldDep" 1.0. "oldDep" 2.0 and
  // "late" lie outside, so nothing is missing.
  const graph::Snapshot first[] = {graph::ToSnapshot("2024-01-01")};
  auto result = SweepClosureNames({}, *graph, requested, first);
  ASSERT_OK(result);
  EXPECT_THAT(Names(result->Closure), ElementsAre("a", "old", "oldDep"));
  EXPECT_THAT(result->Warnings, IsEmpty());
}

TEST(SweepClosureNames, ARequestedNameWithoutItsOwnDependenciesIsWalkedWhereOthersNeedIt) {
  // "X" 2.0 needs "Y"; only "Z", which "root" 1.0 needed, reaches it there.
  const auto graph = Load({
      Package("root", {At("20240101", {File("1.0", "Imports: Z", "", "r1")}),
                       At("20240201", {File("2.0", "", "", "r2")})}),
      Package("Z", {At("20240101", {File("1.0", "Imports: X", "", "z")})}),
      Package("X", {At("20240101", {File("1.0", "", "", "x1")}),
                    At("20240201", {File("2.0", "Imports: Y", "", "x2")})}),
      Package("Y", {At("20240201", {File("1.0", "", "", "y")})}),
  });
  ASSERT_NE(graph, nullptr);
  // "X" is requested with no kinds, yet "Y" is expected. Once "Z" reaches "X" at the first
  // snapshot, the sweep walks "X" as a dependency at the second as well, where "X" 2.0 needs "Y".
  const std::vector<RequestedPackage> requested = {{"root", defaultDepTypes()}, {"X", DepTypes{}}};
  auto result = SweepClosureNames({}, *graph, requested, AllOf(*graph));
  ASSERT_OK(result);
  EXPECT_THAT(Names(result->Closure), ElementsAre("X", "Y", "Z", "root"));
}

TEST(SweepClosureNames, EmptyRequestAndFailures) {
  const auto graph = Load(History());
  ASSERT_NE(graph, nullptr);
  // An empty request is no failure: ErrNoneResolved needs at least one name to be unknown.
  auto empty = SweepClosureNames({}, *graph, {}, AllOf(*graph));
  ASSERT_OK(empty);
  EXPECT_THAT(empty->Closure, IsEmpty());
  EXPECT_THAT(empty->Warnings, IsEmpty());

  // Names match exactly: "A" is not "a", so neither name is known and the sweep fails.
  const std::vector<RequestedPackage> unknown = {{"nope", defaultDepTypes()}, {"A", defaultDepTypes()}};
  EXPECT_THAT(SweepClosureNames({}, *graph, unknown, AllOf(*graph)), IsError(ErrNoneResolved()));

  const std::vector<RequestedPackage> a = {{"a", defaultDepTypes()}};
  // Source 7 is not in the graph, and the sweep reports this before any closure work.
  EXPECT_THAT(sweepClosureNames({}, *graph, a, false, 7, AllOf(*graph), false),
              IsErrorWith("selector: source 7 not present in graph"));

  std::stop_source stop;
  // The stop is requested before the call, so the sweep returns ErrCanceled rather than a partial
  // closure.
  stop.request_stop();
  EXPECT_THAT(SweepClosureNames(context::Context(stop.get_token()), *graph, a, AllOf(*graph)),
              IsError(context::ErrCanceled()));
}

TEST(SweepBiocClosureNames, MissingCRANDependencies) {
  const auto graph = Load({
      Package("root", {At("20240101", {File("1.0",
                                            "Depends: R (>= 4.0), methods, lattice, notInCran\n"
                                            "Imports: dep\nSuggests: suggestedOnly",
                                            "", "root")})}),
      Package("dep",
              {At("20240101", {File("1.0", "Imports: deeperMissing\nSuggests: notFollowed", "", "dep")})}),
  });
  ASSERT_NE(graph, nullptr);
  // EXPECT_OK records a failure without leaving the lambda, so a failed sweep yields no warnings
  // and the next expectation fails visibly.
  auto warnings_for = [&](DepTypes types) {
    const std::vector<RequestedPackage> requested = {{"root", types}};
    auto result = SweepBiocClosureNames({}, *graph, requested, AllOf(*graph));
    EXPECT_OK(result);
    return result ? result->Warnings : std::vector<Warning>{};
  };
  // "R", "methods" and "lattice" ship with R, so they raise nothing. "suggestedOnly" and
  // "notFollowed" sit behind Suggests, which the default set does not follow. The two names sort
  // in byte order.
  EXPECT_THAT(warnings_for(defaultDepTypes()),
              ElementsAre(W(WarningKind::MissingCRANDependency, "deeperMissing"),
                          W(WarningKind::MissingCRANDependency, "notInCran")));
  // A root that follows Suggests raises none for its own missing dependencies,
  // whatever their kind: only deeper ones count.
  EXPECT_THAT(warnings_for(kWithSuggests),
              ElementsAre(W(WarningKind::MissingCRANDependency, "deeperMissing")));
  // A CRAN sweep says nothing of names its repository never had.
  const std::vector<RequestedPackage> requested = {{"root", defaultDepTypes()}};
  auto cran = SweepClosureNames({}, *graph, requested, AllOf(*graph));
  ASSERT_OK(cran);
  EXPECT_THAT(cran->Warnings, IsEmpty());
}

TEST(ClosureNames, BiocAndCRANPinsWithCrossRepositoryWarnings) {
  using BiocRecord = rsftypes::FullPackageRecordWithRepo;
  const auto graph = LoadBioc(
      {
          Package<BiocRecord>(
              "one", {At("20240101", {File("1.0", "Imports: shared, cranDep, biocDep", "", "one")})}, "bioc"),
          Package<BiocRecord>("two", {At("20240101", {File("1.0", "Imports: shared", "", "two")})}, "bioc"),
          Package<BiocRecord>("biocDep", {At("20240101", {File("1.0", "", "", "bdep")})}, "bioc"),
      },
      {
          Package("cranDep", {At("20240101", {File("1.0", "Imports: cranDeeper", "", "cdep")})}),
          Package("cranDeeper", {At("20240101", {File("1.0", "", "", "cdeeper")})}),
          // In CRAN, but removed before the CRAN pin.
          Package("shared", {At("20230101", {File("1.0", "", "", "shared")}), Removed("20231201")}),
      });
  ASSERT_NE(graph, nullptr);
  // The first pin is the Bioconductor source (1), the second the CRAN source (2), both on the same
  // day.
  const graph::SourceSnapshot pins[] = {{graph->Sources().at(1), graph::ToSnapshot("2024-01-01"), 1},
                                        {graph->Sources().at(2), graph::ToSnapshot("2024-01-01"), 2}};
  const std::vector<RequestedPackage> requested = {
      {"one", defaultDepTypes()}, {"two", defaultDepTypes()}, {"absent", defaultDepTypes()}};
  auto result = ClosureNames(*graph, requested, true, 1, pins);
  ASSERT_OK(result);
  // "shared" is not in the closure, because CRAN removed it before the pin. "absent" stays as a
  // key with no value, and this call raises no warning for it.
  EXPECT_THAT(Names(result->Closure),
              ElementsAre("absent", "biocDep", "cranDeeper", "cranDep", "one", "two"));
  EXPECT_FALSE(result->Closure.at("absent").has_value());
  // "cranDeeper" is reached through "cranDep" and resolves at the CRAN pin, so its link carries
  // source 2.
  EXPECT_EQ(result->Closure.at("cranDeeper")->Link->SourceId, 2u);
  EXPECT_EQ(result->Closure.at("biocDep")->Link->SourceId, 1u);
  // Discovery order, repeats kept.
  EXPECT_THAT(result->Warnings, ElementsAre(W(WarningKind::CrossRepository, "shared"),
                                            W(WarningKind::CrossRepository, "shared")));
  // Without the flag the same dependency passes silently.
  auto quiet = ClosureNames(*graph, requested, false, 1, pins);
  ASSERT_OK(quiet);
  EXPECT_THAT(quiet->Warnings, IsEmpty());
}

}  // namespace
}  // namespace selector
