// The graph's questions over small files: resolution at pins and R versions,
// requirement walks both ways, reverse-dependency candidates and histories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/testing/matchers.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace rsfgraph {
namespace {

using core::testing::IsError;
using graph::PackageLinkWithMeta;
using graph::RequirementType;
using graph::Snapshot;
using graph::SourceSnapshot;
using testing::At;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::File;
using ::testing::IsEmpty;
using testing::Load;
using testing::Package;
using testing::R;
using testing::Removed;
using testing::S;

// Pins every source at the same snapshot, in Sources() order. Each pin's third field is the
// source's id.
std::vector<SourceSnapshot> PinsAt(const graph::RepoGraphR& repo, Snapshot at) {
  std::vector<SourceSnapshot> pins;
  for (const auto& [id, source] : repo.Sources()) pins.push_back({source, at, id});
  return pins;
}

// The version of the node a name resolves to, or "-" when it does not.
std::string Resolve(const graph::RepoGraphR& repo, const util::Version& r, std::string_view name,
                    graph::Pins pins) {
  // Any error from Package, not only UnrecognizedPackage, yields "-".
  auto link = repo.Package(r, name, pins);
  if (!link) return "-";
  return std::string(repo.PackageMeta(*link)->Version);
}

// Keeps the walk's order. The expectations below show results sorted byte-wise, so uppercase names
// such as "R" and "Rcpp" come before "app".
std::vector<std::string> Names(const std::vector<PackageLinkWithMeta>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.emplace_back(entry.Meta.Name);
  return names;
}

// Returns the first entry whose Meta.Name matches. A missing name is reported with that name in
// the failure message.
const PackageLinkWithMeta& Entry(const std::vector<PackageLinkWithMeta>& entries, std::string_view name) {
  const auto found = std::ranges::find(entries, name, [](const auto& e) { return e.Meta.Name; });
  EXPECT_NE(found, entries.end()) << name;
  return *found;
}

TEST(Resolution, AtOrBeforeThePinAndForTheRVersion) {
  auto repo = Load({
      Package("a", {At("20240101", {File("1.0")}), At("20240301", {File("1.1")})}),
      Package("b", {At("20240101", {File("1.0")}), Removed("20240201")}),
      // Three builds of one version, in file order A, B, C.
      Package("alt", {At("20240101", {File("1.0", "", "R (>= 4.3)", "a"), File("1.0", "", "R (>= 4.0)", "b"),
                                      File("1.0", "", "", "c")})}),
      // The newest build needs a newer R; an older snapshot had one for it.
      Package("new", {At("20240101", {File("1.0")}), At("20240201", {File("2.0", "", "R (>= 4.4)")})}),
  });
  ASSERT_NE(repo, nullptr);
  // "b" is removed at 20240201, so it resolves nowhere at 20240215. "new" at latest for R 4.3
  // gives "-" rather than 1.0, because only the pinned snapshot's node is tried. An empty R
  // applies no R filter, so "new" at latest gives 2.0. A dashed date parses like the compact form.
  struct Case {
    std::string_view name, at, r, want;
  } cases[] = {
      {"a", "2024-02-15", "", "1.0"},     {"a", "20240301", "", "1.1"},     {"a", "latest", "", "1.1"},
      {"a", "20231231", "", "-"},         {"b", "20240115", "", "1.0"},     {"b", "20240215", "", "-"},
      {"alt", "latest", "4.3.1", "1.0"},  {"new", "latest", "4.3", "-"},    {"new", "20240115", "4.3", "1.0"},
      {"new", "latest", "4.4.0", "2.0"},  {"new", "latest", "", "2.0"},     {"nothere", "latest", "", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " at " << c.at << " for R " << c.r);
    EXPECT_EQ(Resolve(*repo, R(c.r), c.name, PinsAt(*repo, S(c.at))), c.want);
  }
  // A removed name stays known to source 1. Source 2 does not exist in this one-source repository,
  // so nothing is known there.
  EXPECT_TRUE(repo->PackageNameKnown(1, "b"));
  EXPECT_FALSE(repo->PackageNameKnown(2, "b"));
  EXPECT_THAT(repo->Package({}, "nothere", PinsAt(*repo, graph::kLatestSnapshot)),
              IsError(graph::UnrecognizedPackage()));
  // The snapshot reported is the one the node came from: at 20240215, "a" resolves to its 20240101
  // node.
  auto found = repo->PackageWithSnapshot({}, "a", PinsAt(*repo, S("20240215")));
  ASSERT_OK(found);
  EXPECT_EQ(found->Snapshot, S("20240101"));

  // Which build of "alt" each R version is served, and what ServedMetas lists.
  const auto pins = PinsAt(*repo, graph::kLatestSnapshot);
  // R 4.3.1 satisfies build a's R >= 4.3, so a is served. R 4.1 fails a but meets b's R >= 4.0. R
  // 3.6 fails both and gets c. With no R every build is served and a comes first. ServedMetas
  // keeps file order.
  struct Build {
    std::string_view r;
    std::vector<std::string_view> served;
  } builds[] = {{"4.3.1", {"a"}}, {"4.1", {"b"}}, {"3.6", {"c"}}, {"", {"a", "b", "c"}}};
  for (const Build& build : builds) {
    SCOPED_TRACE(build.r);
    auto link = repo->Package(R(build.r), "alt", pins);
    ASSERT_OK(link);
    EXPECT_EQ(repo->PackageMeta(*link)->Path, build.served.front());
    std::vector<std::string_view> paths;
    for (const auto& meta : repo->ServedMetas(R(build.r), 1, link->Id)) paths.push_back(meta.Path);
    EXPECT_THAT(paths, ElementsAreArray(build.served));
  }
  // Source 9 does not exist; the answer is an empty list, not an error.
  EXPECT_THAT(repo->ServedMetas({}, 9, 1), IsEmpty());
}

TEST(Resolution, ExceptionSetsOfOneRVersionAreComputedOnceForAllCallers) {
  auto repo = Load({Package("alt", {At("20240101", {File("1.0", "", "R (>= 4.3)", "a"), File("1.0", "", "", "b")})})});
  ASSERT_NE(repo, nullptr);
  // Eight threads each write their own slot, so the slots need no locking.
  std::vector<std::shared_ptr<const graph::ExceptionSets>> seen(8);
  {
    // The jthreads join when this block ends, so every slot is filled before the checks.
    std::vector<std::jthread> threads;
    for (auto& slot : seen) threads.emplace_back([&] { slot = repo->loadExceptions(R("4.2.0")); });
  }
  // Every thread got the same pointer, so the sets for R 4.2.0 were built once and shared.
  for (const auto& sets : seen) EXPECT_EQ(sets, seen.front());
  // For R 4.2.0, node 1 of source 1 (the R >= 4.3 build) is an exception. Node 2, which has no R
  // requirement, is not.
  EXPECT_TRUE(seen.front()->Contains(1, 1));
  EXPECT_FALSE(seen.front()->Contains(1, 2));
}

// A Bioconductor file (source 1) with its CRAN companion (source 2).
class TwoSources : public ::testing::Test {
 protected:
  // The Bioconductor file is source 1 and the CRAN companion is source 2. "both" exists in each,
  // with distinct paths, so a test can tell which one was chosen.
  void SetUp() override {
    using Bioc = rsftypes::FullPackageRecordWithRepo;
    const testing::TempFile bioc(std::vector<Bioc>{
        Package<Bioc>("both", {At("20240101", {File("9.0", "", "", "bioc/both")})}, "bioc"),
        Package<Bioc>("biocOnly", {At("20240101", {File("1.0", "Imports: cranOnly")})}, "bioc"),
        Package<Bioc>("annot", {At("20240101", {File("1.0")})}, "data/annotation"),
    });
    const testing::TempFile cran(std::vector<rsftypes::FullPackageRecord>{
        Package("both", {At("20240101", {File("1.0", "", "", "cran/both")})}),
        Package("cranOnly", {At("20240101", {File("2.0")})}),
    });
    auto cran_reader = newCRANSnapshotReader(cran.path());
    ASSERT_OK(cran_reader);
    auto graph = BiocSource{.cranReader = cran_reader->get()}.BuildRepoGraphFromFile(bioc.path());
    ASSERT_OK(graph);
    repo_ = *graph;
    // CRAN is pinned first. For a name present in both sources, the pin order decides which node
    // wins.
    pins_ = {{repo_->Sources().at(2), graph::kLatestSnapshot, 2}, {repo_->Sources().at(1), graph::kLatestSnapshot, 1}};
  }

  std::shared_ptr<graph::RepoGraphR> repo_;
  std::vector<SourceSnapshot> pins_;
};

TEST_F(TwoSources, PinsInOrderAndRepositoryPredicates) {
  // "both" comes from source 2 because the CRAN pin is first. "biocOnly" exists only in source 1.
  EXPECT_EQ(repo_->Package({}, "both", pins_)->SourceId, 2u);
  EXPECT_EQ(repo_->Package({}, "biocOnly", pins_)->SourceId, 1u);

  // Rejected at the CRAN pin, accepted at the Bioconductor one: visited once, there.
  const auto bioc = repo_->BiocRepoPredicate("bioc");
  std::vector<std::pair<std::uint64_t, std::string>> visited;
  // At the CRAN pin, "both" and "cranOnly" are rejected, and "both" is then accepted in source 1.
  // "annot" is rejected for its data/annotation repo.
  ASSERT_OK(repo_->VisitPackagesWhere({}, pins_, bioc, [&](std::uint64_t source, graph::PackageId, const auto& meta) {
    visited.emplace_back(source, meta.Name);
    return core::Status();
  }));
  std::ranges::sort(visited);
  EXPECT_THAT(visited, ElementsAre(std::pair<std::uint64_t, std::string>{1, "biocOnly"},
                                   std::pair<std::uint64_t, std::string>{1, "both"}));

  std::vector<std::string> all;
  // Without a predicate each name is visited once, so "both" is not visited again at the later
  // pin.
  ASSERT_OK(repo_->VisitPackages({}, pins_, [&](std::uint64_t, graph::PackageId, const auto& meta) {
    all.emplace_back(meta.Name);
    return core::Status();
  }));
  std::ranges::sort(all);
  EXPECT_THAT(all, ElementsAre("annot", "biocOnly", "both", "cranOnly"));

  const auto nowhere = repo_->BiocRepoPredicate("workflows");
  // "workflows" is not a repo of this file, so the predicate rejects "biocOnly" at link (1, 1).
  EXPECT_FALSE(nowhere(*repo_->PackageMeta({1, 1})));
  // BiocRepoID maps a repo name to the per-source numeric id, which is 2 for data/annotation here.
  EXPECT_EQ(repo_->Sources().at(1)->BiocRepoID("data/annotation"), 2);

  // A visitor's error ends the visit and comes back unchanged.
  const core::Error stop("stop");
  // Counts visitor calls, to show the visit stops right after the first error.
  int calls = 0;
  EXPECT_THAT(repo_->VisitPackages({}, pins_, [&](auto...) -> core::Status {
    ++calls;
    return core::fail(stop);
  }), IsError(stop));
  EXPECT_EQ(calls, 1);
}

TEST_F(TwoSources, CrossSourceDependentsAndSortedResults) {
  // The Bioconductor package that imports a CRAN one is filed under the CRAN node.
  const graph::PackageLink cran_only = *repo_->Package({}, "cranOnly", pins_);
  // Dependents in other sources are filed under the CRAN node. The kind recorded is the depender's
  // forward edge, kForwardImports, not a reverse kind.
  const auto dependents = repo_->CrossRevDeps(cran_only.SourceId, cran_only.Id);
  ASSERT_EQ(dependents.size(), 1u);
  EXPECT_EQ(dependents[0].kind, RequirementType::kForwardImports);
  EXPECT_EQ(repo_->PackageMeta(dependents[0].link)->Name, "biocOnly");

  // The reverse walk crosses from the CRAN node to its Bioconductor depender. includeSelf adds
  // cranOnly, and the names come out sorted.
  auto reverse = repo_->TransitiveReqs({}, "cranOnly",
                                       {.kinds = {RequirementType::kReverseImports}, .includeSelf = true}, pins_);
  ASSERT_OK(reverse);
  EXPECT_THAT(Names(*reverse), ElementsAre("biocOnly", "cranOnly"));

  // Both files named "both", from two sources: adjacent, by path.
  const graph::PackageLink a = {1, 1};
  const graph::PackageLink b = *repo_->Package({}, "both", pins_);
  // The roots are given CRAN first, but the output is ordered by path, which puts bioc/both first.
  const PackageLinkWithMeta roots[] = {{b, *repo_->PackageMeta(b), {}}, {a, *repo_->PackageMeta(a), {}}};
  auto both = repo_->TransitiveReqsMultiFromLinksAgnostic(roots, graph::ClosureOptions(), pins_);
  ASSERT_OK(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].Meta.Path, "bioc/both");
  EXPECT_EQ((*both)[1].Meta.Path, "cran/both");
}

// A small repository for the walks.
class Walks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rlang and dplyr import each other, forming a cycle. "ghost" has no record, so it resolves
    // nowhere. "app" and "other" give dplyr's and other's ghost edges different constraints. "app"
    // names Rcpp in both Imports and LinkingTo, and Suggests testthat.
    repo_ = Load({
        Package("app", {At("20240101", {File("1.0",
                                             "Depends: R (>= 3.5), methods\nImports: dplyr (>= 1.0), Rcpp\n"
                                             "LinkingTo: Rcpp (>= 1.0.5), BH\nSuggests: testthat",
                                             "R (>= 4.1)")})}),
        Package("dplyr", {At("20240101", {File("1.1", "Depends: R (>= 3.3)\nImports: rlang, ghost (>= 2)")})}),
        Package("rlang", {At("20240101", {File("1.0", "Imports: dplyr")})}),
        Package("Rcpp", {At("20240101", {File("1.0.12", "Imports: methods, utils")})}),
        Package("BH", {At("20240101", {File("1.84")})}),
        Package("testthat", {At("20240101", {File("3.2", "Imports: rlang")})}),
        Package("other", {At("20240101", {File("1.0", "Imports: ghost (>= 3)")})}),
    });
    ASSERT_NE(repo_, nullptr);
    pins_ = PinsAt(*repo_, graph::kLatestSnapshot);
  }

  // On a failed walk the error is recorded and an empty list is returned.
  std::vector<PackageLinkWithMeta> Walk(std::string_view root, const graph::WalkOptions& options) {
    auto result = repo_->TransitiveReqs({}, root, options, pins_);
    EXPECT_OK(result);
    return result.value_or(std::vector<PackageLinkWithMeta>());
  }

  std::shared_ptr<graph::RepoGraphR> repo_;
  std::vector<SourceSnapshot> pins_;
};

TEST_F(Walks, ResultsByMask) {
  constexpr std::uint16_t kDependsImports = RequirementType::kForwardDepends | RequirementType::kForwardImports;
  // With default options even the root is absent. A direct walk lists R and methods, which have no
  // node. The closure reaches ghost but not testthat, so Suggests is not followed. Bit 0x400
  // matches no edge and gives nothing, even with includeSelf.
  struct Case {
    std::string_view name, root;
    graph::WalkOptions options;
    std::vector<std::string> want;
  } cases[] = {
      {"root alone", "app", {.includeSelf = true}, {"app"}},
      {"nothing", "app", {}, {}},
      {"direct Depends and Imports",
       "app",
       graph::DirectOptions({kDependsImports}),
       {"R", "Rcpp", "app", "dplyr", "methods"}},
      {"closure", "app", graph::ClosureOptions(),
       {"BH", "R", "Rcpp", "app", "dplyr", "ghost", "methods", "rlang", "utils"}},
      {"only meaningless bits", "app", {.kinds = {0x400}, .transitive = true, .includeSelf = true}, {}},
      {"forward and reverse bits walk forward",
       "BH",
       {.kinds = {RequirementType::kForwardImports | RequirementType::kReverseLinkingTo}, .includeSelf = true},
       {"BH"}},
      {"a cycle back to the root adds it",
       "dplyr",
       {.kinds = {RequirementType::kForwardImports}, .transitive = true},
       {"dplyr", "rlang"}},
      {"reverse imports, transitive",
       "rlang",
       {.kinds = {RequirementType::kReverseImports}, .transitive = true, .includeSelf = true},
       {"app", "dplyr", "rlang", "testthat"}},
      {"reverse LinkingTo", "Rcpp", {.kinds = {RequirementType::kReverseLinkingTo}, .transitive = true},
       {"app"}},
  };
  // A mix of forward and reverse bits walks forward; BH has no requirements, so only BH is listed.
  // In the cycle case, dplyr returns through rlang's Imports without includeSelf. Reverse imports
  // from rlang reach app through dplyr.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Names(Walk(c.root, c.options)), ElementsAreArray(c.want));
  }
}

TEST_F(Walks, ReasonsCarryTheReferringConstraints) {
  const auto direct = Walk("app", graph::DirectOptions({RequirementType::kForwardDepends |
                                                        RequirementType::kForwardImports |
                                                        RequirementType::kForwardLinkingTo}));
  // The R entry carries the file's own requirement, not the one its Depends field writes.
  const auto& r = Entry(direct, "R");
  // R has no node, so its Link is empty. It is marked as a missing requirement rather than as a
  // package.
  EXPECT_FALSE(r.Link.has_value());
  EXPECT_TRUE(r.Reason.Missing.Include);
  // "app" writes R (>= 3.5) in Depends, but the entry holds the file's own R (>= 4.1) requirement.
  EXPECT_EQ(r.Reason.Depends, (graph::DepsConstraint{true, ">=", "4.1"}));
  // One entry for a package named in two fields, each constraint its own.
  const auto& rcpp = Entry(direct, "Rcpp");
  // An unversioned Imports gives Include true with an empty operator and version.
  EXPECT_EQ(rcpp.Reason.Imports, (graph::DepsConstraint{true, "", ""}));
  EXPECT_EQ(rcpp.Reason.LinkingTo, (graph::DepsConstraint{true, ">=", "1.0.5"}));
  // Reasons lists one type for each field that is set: Imports, then LinkingTo.
  EXPECT_THAT(rcpp.Reason.Reasons(), ElementsAre(RequirementType{RequirementType::kForwardImports},
                                                 RequirementType{RequirementType::kForwardLinkingTo}));
  EXPECT_EQ(rcpp.Reason.ForReason({RequirementType::kForwardLinkingTo}).Version, "1.0.5");
  // Asking for a kind that was never set gives Include false.
  EXPECT_FALSE(rcpp.Reason.ForReason({RequirementType::kReverseLinkingTo}).Include);
  EXPECT_TRUE(Entry(direct, "app").Reason.Self.Include);

  // A name two packages miss with different constraints: one entry, the first edge's constraint.
  const std::string roots[] = {"dplyr", "other"};
  auto both = repo_->TransitiveReqsMulti({}, roots, false, graph::ClosureOptions(), pins_);
  ASSERT_OK(both);
  // dplyr misses ghost with >= 2 and "other" with >= 3. The single entry keeps "2", from dplyr's
  // edge, the first root.
  EXPECT_EQ(Entry(*both, "ghost").Reason.Imports.Version, "2");

  // A cycle closing on the root: the root is there through the closing edge.
  const auto cycle = Walk("dplyr", {.kinds = {RequirementType::kForwardImports}, .transitive = true});
  // dplyr is reached through rlang's Imports, so that reason is set. Self stays false because
  // includeSelf was not asked for.
  EXPECT_TRUE(Entry(cycle, "dplyr").Reason.Imports.Include);
  EXPECT_FALSE(Entry(cycle, "dplyr").Reason.Self.Include);
}

TEST_F(Walks, RootsThatResolveNowhere) {
  const std::string roots[] = {"BH", "nothere", "rlang"};
  // One root that resolves nowhere fails the whole non-agnostic call.
  EXPECT_THAT(repo_->TransitiveReqsMulti({}, roots, false, graph::ClosureOptions(), pins_),
              IsError(graph::UnrecognizedPackage()));
  // The agnostic call drops "nothere" and walks the rest. rlang leads to dplyr, and through dplyr
  // to ghost and R.
  auto skipped = repo_->TransitiveReqsMultiAgnostic(roots, true, graph::ClosureOptions(), pins_);
  ASSERT_OK(skipped);
  EXPECT_THAT(Names(*skipped), ElementsAre("BH", "R", "dplyr", "ghost", "rlang"));
}

TEST(WalksOverTime, ReverseWalksKeepOnlyWhatThePinsServe) {
  auto repo = Load({
      Package("dep", {At("20240101", {File("1.0")})}),
      // user 1.0 imports dep; 2.0 no longer does.
      Package("user", {At("20240101", {File("1.0", "Imports: dep")}), At("20240301", {File("2.0")})}),
      // Only the build for old R versions imports dep.
      Package("split", {At("20240101", {File("1.0", "", "R (>= 4.0)", "new"),
                                         File("1.0", "Imports: dep", "", "old")})}),
      Package("needsNewR", {At("20240101", {File("1.0", "", "R (>= 9.0)")})}),
  });
  ASSERT_NE(repo, nullptr);
  // includeSelf is not set, so the root never appears in these results.
  const graph::WalkOptions reverse{.kinds = {RequirementType::kReverseImports}, .transitive = true};
  auto at = [&](std::string_view snapshot, std::string_view r, std::string_view root) {
    auto result = repo->TransitiveReqs(R(r), root, reverse, PinsAt(*repo, S(snapshot)));
    return result ? Names(*result) : std::vector<std::string>{"error"};
  };
  // At 20240201, user 1.0 imports dep. R 3.6 fails split's R >= 4.0 build, so it is served the
  // "old" build, which imports dep.
  EXPECT_THAT(at("20240201", "3.6", "dep"), ElementsAre("split", "user"));
  // R 4.3 is served split's "new" build, which has no Imports, so only "user" remains.
  EXPECT_THAT(at("20240201", "4.3", "dep"), ElementsAre("user"));
  // At latest, "user" 2.0 has dropped the import, leaving only split's old build.
  EXPECT_THAT(at("latest", "3.6", "dep"), ElementsAre("split"));
  // A root that is an exception for the R version: nothing, not even itself.
  const auto needs_new_r = repo->Package({}, "needsNewR", PinsAt(*repo, graph::kLatestSnapshot));
  // needsNewR needs R >= 9.0. Under R 4.3 the root is excluded, so even includeSelf adds nothing.
  auto excluded = repo->TransitiveReqsFromLink(R("4.3"), *needs_new_r, "needsNewR",
                                               {.kinds = {RequirementType::kReverseImports}, .includeSelf = true},
                                               PinsAt(*repo, graph::kLatestSnapshot));
  ASSERT_OK(excluded);
  EXPECT_THAT(*excluded, IsEmpty());

  // The agnostic direct walk reads every build: "split" then needs dep through its old build.
  const auto split = repo->Package({}, "split", PinsAt(*repo, graph::kLatestSnapshot));
  // The agnostic walk reads split's "old" build too, so its Imports of dep count.
  auto agnostic = repo->TransitiveReqsFromLinkAgnostic(*split, "split",
                                                       graph::DirectOptions({RequirementType::kForwardImports}),
                                                       PinsAt(*repo, graph::kLatestSnapshot));
  ASSERT_OK(agnostic);
  EXPECT_THAT(Names(*agnostic), ElementsAre("dep", "split"));
  // With no R filter, the first build ("new") is the primary one and the only one read. It imports
  // nothing.
  auto primary_only = repo->TransitiveReqsFromLink({}, *split, "split",
                                                   graph::DirectOptions({RequirementType::kForwardImports}),
                                                   PinsAt(*repo, graph::kLatestSnapshot));
  ASSERT_OK(primary_only);
  EXPECT_THAT(Names(*primary_only), ElementsAre("split"));
}

TEST(WalksOverTime, ChainsThousandsDeepDoNotExhaustTheStack) {
  constexpr int kDepth = 20000;
  std::vector<rsftypes::FullPackageRecord> records;
  for (int i = 0; i < kDepth; ++i) {
    // The last package has no fields, so the chain ends there.
    const std::string fields = i + 1 < kDepth ? fmt::format("LinkingTo: p{}", i + 1) : "";
    records.push_back(Package(fmt::format("p{}", i), {At("20240101", {File("1.0", fields)})}));
  }
  auto repo = Load(records);
  ASSERT_NE(repo, nullptr);
  const auto pins = PinsAt(*repo, graph::kLatestSnapshot);
  std::vector<PackageLinkWithMeta> closure;
  // A small stack, as a worker thread may have.
  std::jthread([&] {
    auto walked = repo->TransitiveReqs({}, "p0", graph::ClosureOptions(), pins);
    if (walked) closure = *std::move(walked);
  }).join();
  // The closure includes the root, so a complete chain yields exactly kDepth entries. A failed
  // walk leaves the vector empty.
  EXPECT_EQ(closure.size(), static_cast<std::size_t>(kDepth));
}

TEST(RevDeps, CandidatesSpanTheDependersLifeAndItsPreviousVersion) {
  auto repo = Load({
      Package("X", {At("00000100", {File("1", "Imports: N")}), At("00000200", {File("2", "Imports: N")}),
                    At("00000300", {File("3", "Imports: N")})}),
      Package("N", {At("00000050", {File("a")}), At("00000150", {File("b")}), At("00000250", {File("c")})}),
      // A removed version of the dependency is skipped, and the walk goes on below it.
      Package("Y", {At("00000300", {File("1", "Imports: M")})}),
      Package("M", {At("00000100", {File("x")}), Removed("00000200")}),
      // A dependency with three builds is recorded under each.
      Package("Z", {At("00000100", {File("1", "LinkingTo: B")})}),
      Package("B", {At("00000100", {File("1", "", "", "b1"), File("1", "", "", "b2"), File("1", "", "", "b3")})}),
  });
  ASSERT_NE(repo, nullptr);
  const graph::SourceGraph& source = *repo->Sources().at(1);
  // Each depender is written as name, version, "@" and its kind in hex. The list is sorted so the
  // order does not matter.
  auto dependers = [&](std::string_view name, Snapshot at) {
    std::vector<std::string> found;
    for (const graph::RevDep& rev : source.RevDeps(source.currentPackageIdAt(name, at))) {
      const graph::PackageMeta* meta = source.Meta(rev.id);
      found.push_back(fmt::format("{}{}@{:x}", meta->Name, meta->Version, rev.kind));
    }
    std::ranges::sort(found);
    return found;
  };
  // The dependers found match X versions whose own life or whose previous version's life overlaps
  // the node of N. For N c (from 250), X2 (200–300) and X3 (from 300) match, but X1 (100–200) does
  // not.
  EXPECT_THAT(dependers("N", S("00000250")), ElementsAre("X2@80", "X3@80"));
  // N b lives 150–250. X1 and X2 overlap it directly; X3 matches through its previous version, X2.
  EXPECT_THAT(dependers("N", S("00000150")), ElementsAre("X1@80", "X2@80", "X3@80"));
  // N a lives 50–150. X1 overlaps it; X2 matches through X1. X3's previous version, X2, starts at
  // 200 and misses it.
  EXPECT_THAT(dependers("N", S("00000050")), ElementsAre("X1@80", "X2@80"));
  // Y1 first appears at 300, after M's removal at 200, yet it is still found under M's node from
  // 100.
  EXPECT_THAT(dependers("M", S("00000100")), ElementsAre("Y1@80"));
  // Node ids run from 1 to NodeCount inclusive. Each of B's three builds has exactly one reverse
  // dependency, Z1.
  for (graph::PackageId build = 1; build <= source.NodeCount(); ++build) {
    if (source.Meta(build)->Name == "B") {
      EXPECT_THAT(source.RevDeps(build), ::testing::SizeIs(1));
    }
  }
}

}  // namespace
}  // namespace rsfgraph
