/*
 * Tests the resolution provider against an in-memory index built from project records. It covers
 * candidate ranking and prerelease admission, refusals recorded as Unusable entries for yanks,
 * wheel tags, metadata and direct references, dependency expansion for extras and markers, and the
 * multi-round protocol that learns exact pins on yanked releases. World serves the index and can
 * make chosen releases report missing metadata. best and solve reduce Candidates and a full
 * pubgrub solve to plain strings and maps. Refusals accumulate per Provider, so a test that
 * changes the World or the options builds a new Provider and reads its own Unusable list.
 */
#include "pyresolver/provider/provider.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/testing/matchers.hpp"
#include "internal/test_world.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"

namespace pyresolver::provider {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Release;
namespace version = pypkg::version;
namespace pep440set = pypkg::pep440set;

// Flags a test failure when the text does not parse, but still dereferences the result, so callers
// pass only valid version text.
version::Version V(std::string_view text) {
  auto v = version::Parse(text);
  EXPECT_OK(v);
  return *v;
}

// The projects behind an RSF index; the versions listed in `unavailable`
// answer that no metadata is published, as an index of sdist-only releases would.
class World : public index::MetadataIndex, public index::WheelTagIndex, public index::YankIndex {
 public:
  // index_ points into snapshot_. The pointer is valid because snapshot_ is declared first and so
  // is constructed before index_ is set.
  World(const Projects& projects, WorldOptions options = {})
      : snapshot_("provider_test", ProjectRecords(projects, options)), index_(&snapshot_.Index()) {}

  core::Result<std::vector<index::DistFile>> Files(const context::Context& ctx,
                                                   const index::PackageName& name,
                                                   const version::Version& v) const override {
    return index_->Files(ctx, name, v);
  }
  core::Result<index::PackageMetadata> Metadata(const context::Context& ctx, const index::PackageName& name,
                                                const version::Version& v) const override {
    // Keys have the form "name version", for example "a 2.0". A match fails before the index is
    // asked, while Files and Versions still list that version, so the provider sees the release
    // but cannot read its metadata.
    if (unavailable.contains(name + " " + v.String())) return core::fail(index::ErrMetadataUnavailable());
    return index_->Metadata(ctx, name, v);
  }
  core::Result<std::vector<version::Version>> Versions(const context::Context& ctx,
                                                       const index::PackageName& name) const override {
    return index_->Versions(ctx, name);
  }
  bool WheelTagsComplete() const override { return index_->WheelTagsComplete(); }
  bool YanksCaptured() const override { return index_->YanksCaptured(); }

  // Read on every Metadata call, so an insert takes effect for any later lookup through this
  // World.
  std::set<std::string> unavailable;

 private:
  SnapshotIndex snapshot_;
  const index::RSFIndex* index_;
};

// Roots are requirement texts such as "a", "a[fast,other]" or "a==1.0", resolved for the Linux
// target that LinuxTarget builds.
Options target(std::initializer_list<std::string_view> root) {
  return LinuxTarget(root);
}

// The chosen version's text; empty when there is no candidate.
std::string best(Provider& p, const Package& package, const Set& allowed = pep440set::Full()) {
  // An error fails the expectation and, like a result with found unset, yields the empty string.
  auto c = p.Candidates(package, allowed);
  EXPECT_OK(c);
  if (!c || !c->found) return "";
  return c->best.Singleton()->String();
}

// name -> version of a solve, the interpreter and the root left out.
core::Result<std::map<std::string, std::string>> solve(Provider& p) {
  // The root is the empty Package at the provider's own RootVersion. Only kProject entries are
  // kept, so the interpreter, the root and permit packages drop out. Extra packages such as
  // "a[fast]" stay in the map.
  pubgrub::Solver<Package, Set> solver(Package{}, pep440set::Exactly(p.GetOptions().RootVersion), p);
  CORE_ASSIGN_OR_RETURN(auto solution, solver.Solve());
  std::map<std::string, std::string> out;
  for (const auto& [package, set] : solution.Selected) {
    if (package.Kind == Package::kProject) out[package.String()] = set.Singleton()->String();
  }
  return out;
}

// Names and extras are normalized, so "A_b" with "Fast.IO" becomes "a-b[fast-io]". The two permit
// kinds read as phrases, and only a non-empty kind such as kYanked is reportable.
TEST(Package, Text) {
  EXPECT_EQ(Package{}.String(), "<root>");
  EXPECT_EQ(Python().String(), "python");
  EXPECT_EQ(Project("a").String(), "a");
  EXPECT_EQ(WithExtra("A_b", "Fast.IO").String(), "a-b[fast-io]");
  EXPECT_EQ((Package{Package::kExactPinPermit, "a", "", "1.0"}.String()), "an exact pin on a 1.0");
  EXPECT_EQ((Package{Package::kRequirementPermit, "a", "x", ""}.String()), "a requirement on a[x]");
  EXPECT_TRUE(Reportable(kYanked));
  EXPECT_FALSE(Reportable(""));
}

// With 1.0, 2.0 and 3.0a1, the prerelease is passed over by default, so 2.0 wins and rank counts
// the two final releases. A set that allows only 3.0a1 still admits it, giving rank 1.
TEST(Candidates, RankingPrereleasesAndCounts) {
  World world({{"a", {{"1.0", {}}, {"2.0", {}}, {"3.0a1", {}}}}});
  Provider plain(context::Context(), world, target({"a"}));
  EXPECT_EQ(best(plain, Project("a")), "2.0");
  auto count = plain.Candidates(Project("a"), pep440set::Full());
  ASSERT_OK(count);
  EXPECT_EQ(count->rank, 2);
  auto only_pre = plain.Candidates(Project("a"), pep440set::Exactly(V("3.0a1")));
  ASSERT_OK(only_pre);
  EXPECT_TRUE(only_pre->found);
  EXPECT_EQ(only_pre->rank, 1);

  Options pre = target({"a"});
  // Prereleases names the projects whose prereleases compete with final releases. Here 3.0a1
  // outranks 2.0.
  pre.Prereleases = candidate::PrereleaseSet({"a"});
  Provider admitted(context::Context(), world, pre);
  EXPECT_EQ(best(admitted, Project("a")), "3.0a1");

  // A refused version is counted and recorded; the next one is chosen.
  world.unavailable.insert("a 2.0");
  Provider refused(context::Context(), world, target({"a"}));
  auto next = refused.Candidates(Project("a"), pep440set::Full());
  ASSERT_OK(next);
  EXPECT_EQ(next->best.Singleton()->String(), "1.0");
  EXPECT_EQ(next->rank, 2);
  EXPECT_THAT(refused.Unusable(), ElementsAre(Field(&Unusable::Kind, std::string(kMetadataUnavailable))));

  // An unknown project has no candidate. The root's only version is "0", and the interpreter's is
  // the target's 3.11.4, so a set that excludes 3.11.4 finds nothing.
  EXPECT_EQ(best(plain, Project("missing")), "");
  EXPECT_EQ(best(plain, Package{}), "0");
  EXPECT_EQ(best(plain, Python()), "3.11.4");
  EXPECT_EQ(best(plain, Python(), pep440set::Exactly(V("3.12"))), "");
}

// With yanks captured, the yanked 1.0 is offered only under an exact root pin ("==1.0" or
// "===1.0"). ">=0.5" and the wildcard "==1.*" both fall through to 0.9 and record a kYanked
// refusal.
TEST(Candidates, YankedReleasesNeedAnExactRootPin) {
  World world({{"a", {{"1.0", {.yanked = true}}, {"0.9", {}}}}}, {.yanks_captured = true});
  const struct {
    std::string_view root;
    std::string chosen;
  } cases[] = {{"a==1.0", "1.0"}, {"a===1.0", "1.0"}, {"a>=0.5", "0.9"}, {"a==1.*", "0.9"}};
  for (const auto& c : cases) {
    Provider p(context::Context(), world, target({c.root}));
    EXPECT_EQ(best(p, Project("a")), c.chosen) << c.root;
    if (c.chosen == "0.9") {
      EXPECT_THAT(p.Unusable(), ElementsAre(Field(&Unusable::Kind, std::string(kYanked)))) << c.root;
    } else {
      // An offered yanked release is recorded by name and version text.
      EXPECT_TRUE(p.YankedOffered().contains({"a", "1.0"})) << c.root;
    }
  }
  // Without yanks_captured, the yank flag does not hold back 1.0 even under the bare root "a".
  World uncaptured({{"a", {{"1.0", {.yanked = true}}}}});
  Provider p(context::Context(), uncaptured, target({"a"}));
  EXPECT_EQ(best(p, Project("a")), "1.0");
}

// The index claims complete tags and the target is cp311-linux. Release 1 has only a win32 wheel
// and no sdist, 2 publishes nothing, 3 has an sdist to build, 4 has no captured tags, 5 has eight
// incompatible tags, and 6 has an unparsable tag beside py3-none-any, which matches.
TEST(Candidates, WheelTags) {
  World world({{"a",
                {{"1", {.tags_captured = true, .wheel_tags = {"cp27-cp27m-win32"}}},
                 {"2", {.tags_captured = true}},
                 {"3", {.tags_captured = true, .wheel_tags = {"cp27-cp27m-win32"}, .has_sdist = true}},
                 {"4", {}},
                 {"5",
                  {.tags_captured = true,
                   .wheel_tags = {"cp27-none-t1", "cp27-none-t2", "cp27-none-t3", "cp27-none-t4",
                                  "cp27-none-t5", "cp27-none-t6", "cp27-none-t7", "cp27-none-t8"}}},
                 {"6", {.tags_captured = true, .wheel_tags = {"not a tag", "py3-none-any"}}}}}},
              {.tags_complete = true});
  Options o = target({"a"});
  o.WheelTags = WheelTagFilter{LinuxMatcher(), "cp311-linux"};
  Provider p(context::Context(), world, o);
  const struct {
    const char* v;
    bool ok;
  } cases[] = {{"1", false}, {"2", false}, {"3", true}, {"4", true}, {"5", false}, {"6", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(best(p, Project("a"), pep440set::Exactly(V(c.v))), c.ok ? c.v : "") << c.v;
  }
  // Refusals come in the order the cases ask: 1, 2, then 5.
  ASSERT_EQ(p.Unusable().size(), 3u);
  EXPECT_EQ(p.Unusable()[0].Kind, kNoCompatibleWheel);
  EXPECT_EQ(p.Unusable()[0].Reason,
            "none of its wheels can run on cp311-linux (it publishes cp27-cp27m-win32) and it has no source "
            "distribution to build from");
  EXPECT_EQ(p.Unusable()[1].Kind, kNoDistributions);
  EXPECT_EQ(
      p.Unusable()[1].Reason,
      "it publishes no wheels and no source distribution, so there is nothing to install for cp311-linux");
  // The tag list stops after six names and counts the rest: eight tags show six and "2 more".
  EXPECT_THAT(p.Unusable()[2].Reason,
              HasSubstr("(it publishes cp27-none-t1, cp27-none-t2, cp27-none-t3, cp27-none-t4, cp27-none-t5, "
                        "cp27-none-t6 and 2 more)"));
}

TEST(Dependencies, ExtrasAndMarkers) {
  World world({{"a",
                {{"1.0",
                  {.requires_dist = {"b>=1", "c[speed]; extra == 'fast'", "d; python_version < '3'"},
                   .requires_python = ">=3.8",
                   .extras = {"Fast"}}}}},
               {"b", {{"1.0", {}}}},
               {"c", {{"1.0", {.extras = {"speed"}}}}}});
  // The requested extras are fast, which a declares as "Fast", and other, which a does not
  // declare.
  Provider p(context::Context(), world, target({"a[fast,other]"}));
  auto root = p.Dependencies(Package{}, pep440set::Exactly(V("0")));
  ASSERT_OK(root);
  std::vector<std::string> names;
  for (const Dependency& d : *root) names.push_back(d.Package.String());
  // The root depends on the interpreter first, then on the base project, then on one package per
  // requested extra, in request order.
  EXPECT_THAT(names, ElementsAre("python", "a", "a[fast]", "a[other]"));

  const auto texts = [](const std::vector<Dependency>& deps) {
    std::vector<std::string> out;
    for (const Dependency& d : deps) out.push_back(d.Package.String() + " " + d.Allowed.String());
    return out;
  };
  auto base = p.Dependencies(Project("a"), pep440set::Exactly(V("1.0")));
  ASSERT_OK(base);
  // Requires-Python becomes the interpreter bound. The c requirement is dropped because its marker
  // needs extra fast, and d is dropped because python_version < '3' is false on 3.11.4.
  EXPECT_THAT(texts(*base), ElementsAre("python >=3.8", "b >=1"));
  auto fast = p.Dependencies(WithExtra("a", "fast"), pep440set::Exactly(V("1.0")));
  ASSERT_OK(fast);
  // An extra package pins its base to the same version. The requirement c[speed] yields both c and
  // c[speed].
  EXPECT_THAT(texts(*fast), ElementsAre("a ==1.0", "c *", "c[speed] *"));
  auto other = p.Dependencies(WithExtra("a", "other"), pep440set::Exactly(V("1.0")));
  ASSERT_OK(other);
  // An undeclared extra adds only the base pin, and it is recorded in UndeclaredExtras.
  EXPECT_THAT(texts(*other), ElementsAre("a ==1.0"));
  ASSERT_THAT(p.UndeclaredExtras(), ElementsAre(Field(&UndeclaredExtra::Extra, "other")));
  EXPECT_THAT(p.ExtraRequests(),
              ElementsAre(Field(&ExtraRequest::Extra, "fast"), Field(&ExtraRequest::Extra, "other"),
                          Field(&ExtraRequest::Extra, "speed")));

  EXPECT_THAT(solve(p), IsOkAndHolds(std::map<std::string, std::string>{{"a", "1.0"},
                                                                        {"a[fast]", "1.0"},
                                                                        {"a[other]", "1.0"},
                                                                        {"b", "1.0"},
                                                                        {"c", "1.0"},
                                                                        {"c[speed]", "1.0"}}));
  // Dependencies needs a set holding a single version; the full set fails with this message.
  EXPECT_THAT(p.Dependencies(Project("a"), pep440set::Full()),
              IsErrorWith("provider: dependencies of a: * is not a single version"));
}

TEST(Dependencies, RefusalsAndNotes) {
  World world({{"a", {{"1.0", {.requires_dist = {"b @ https://example.com/b.whl"}}}, {"0.9", {}}}},
               {"u", {{"1.0", {.requires_python = ">=3.8,<"}}}},
               {"e", {{"1.0.0", {}}}},
               {"py", {{"1.0", {.requires_python = ">=3.12"}}}}});
  Provider p(context::Context(), world, target({"a"}));
  // The direct-URL requirement in a 1.0 refuses that release, so 0.9 is chosen.
  EXPECT_EQ(best(p, Project("a")), "0.9");
  EXPECT_THAT(p.Unusable(),
              ElementsAre(Field(&Unusable::Reason,
                                "it requires b from the direct reference https://example.com/b.whl, "
                                "which cannot be resolved against an index")));
  // An unparsable Requires-Python does not refuse the release. It gets no dependencies and a note
  // marked Offered.
  auto unreadable = p.Dependencies(Project("u"), pep440set::Exactly(V("1.0")));
  ASSERT_OK(unreadable);
  EXPECT_THAT(*unreadable, IsEmpty());
  EXPECT_EQ(p.Unusable().back().Reason,
            "its Requires-Python \">=3.8,<\" could not be parsed, so the interpreter is left unconstrained");
  EXPECT_TRUE(p.Unusable().back().Offered);

  // At the root, a URL requirement is an error from Dependencies itself, not a per-release
  // refusal.
  Provider url(context::Context(), world, target({"b @ https://example.com/b.whl"}));
  EXPECT_THAT(
      url.Dependencies(Package{}, pep440set::Exactly(V("0"))),
      IsErrorWith(HasSubstr("provider: the requested requirements cannot be resolved: it requires b from")));

  // "===" compares version text, so "1.0" does not match the published "1.0.0", while "===1.0.0"
  // does.
  Provider exact(context::Context(), world, target({"e===1.0"}));
  EXPECT_THAT(solve(exact), IsErrorWith(HasSubstr("no solution")));
  EXPECT_THAT(exact.Unusable(),
              ElementsAre(Field(&Unusable::Reason,
                                "no published version of e is string-equal to \"e===1.0\" (=== "
                                "compares the version text exactly, as pip does)")));
  Provider exact_ok(context::Context(), world, target({"e===1.0.0"}));
  EXPECT_THAT(solve(exact_ok), IsOkAndHolds(std::map<std::string, std::string>{{"e", "1.0.0"}}));

  // py needs Python >=3.12 and the target is 3.11.4, so no release can be installed.
  Provider python(context::Context(), world, target({"py"}));
  EXPECT_THAT(solve(python), IsErrorWith(HasSubstr("no solution")));
}

using Selected = absl::flat_hash_map<Package, Set>;

// A yanked release that a required package pins exactly, as the rounds learn it.
class YankRounds : public ::testing::Test {
 protected:
  // a pins p with "==", b pins p with "===", and the pinned p 2.0 is yanked while 1.0 is not.
  YankRounds()
      : world_({{"a", {{"1.0", {.requires_dist = {"p==2.0"}}}}},
                {"b", {{"1.0", {.requires_dist = {"p===2.0"}}}}},
                {"p", {{"1.0", {}}, {"2.0", {.yanked = true}}}}},
               {.yanks_captured = true}) {}

  // YankExemptTransitivePins enables the rounds. A Provider built with plain target options yields
  // no next round.
  Options transitive(std::initializer_list<std::string_view> root) {
    Options o = target(root);
    o.YankExemptTransitivePins = true;
    return o;
  }

  // Mirrors what a solve selects: the root at 0 and the interpreter at 3.11.4, plus each pick as
  // an exact version.
  static Selected selection(std::initializer_list<std::pair<Package, std::string_view>> picks) {
    Selected out{{Package{}, pep440set::Exactly(V("0"))}, {Python(), pep440set::Exactly(V("3.11.4"))}};
    for (const auto& [package, v] : picks) out[package] = pep440set::Exactly(V(v));
    return out;
  }

  World world_;
  // The exact-pin permit for p 2.0 that the second round introduces.
  const Package permit_{Package::kExactPinPermit, "p", "", "2.0"};
};

core::Result<pubgrub::Solution<Package, Set>> solveRound(Provider& p) {
  pubgrub::Solver<Package, Set> solver(Package{}, pep440set::Exactly(V("0")), p);
  return solver.Solve();
}

// In the first round p 2.0 is refused for lack of an exact root pin, so the solve fails.
// NextSolve(nullptr) then learns the pin from a 1.0 and returns a non-fallback round.
TEST_F(YankRounds, AnExactPinOfARequiredPackageIsLearnedAndGuardedByAPermit) {
  Provider first(context::Context(), world_, transitive({"a"}));
  EXPECT_THAT(solveRound(first), IsErrorWith(HasSubstr("no solution")));
  EXPECT_THAT(first.Unusable(), ElementsAre(Field(&Unusable::Reason,
                                                  "it was yanked from the index and this resolution has no "
                                                  "exact root pin for it")));
  EXPECT_FALSE(first.DescribePermit(Project("a"), pep440set::Full()).has_value());
  auto round1 = first.NextSolve(nullptr);
  ASSERT_OK(round1);
  ASSERT_NE(round1->Next, nullptr);
  EXPECT_TRUE(round1->Justified);
  EXPECT_FALSE(round1->Next->IsFallback());

  Provider& second = *round1->Next;
  auto solution = solveRound(second);
  ASSERT_OK(solution);
  EXPECT_EQ(solution->Selected.at(Project("p")).String(), "==2.0");
  // The permit is chosen at version 1.
  EXPECT_EQ(solution->Selected.at(permit_).String(), "==1");
  EXPECT_THAT(second.YankPins(solution->Selected),
              ElementsAre(AllOf(Field(&YankPin::Package, "p"), Field(&YankPin::Requester, Project("a")))));
  // Pinning releases are described as "from a 1.0". A set that leaves out version 1 has no
  // entries, so None is set.
  const auto described = second.DescribePermit(permit_, pep440set::Full());
  ASSERT_TRUE(described.has_value());
  EXPECT_EQ(described->Text, "from a 1.0");
  EXPECT_TRUE(second.DescribePermit(permit_, pep440set::Exactly(V("2")))->None);
  // Versions 0 and 2 are both rejected for the permit.
  EXPECT_THAT(second.Dependencies(permit_, pep440set::Exactly(V("0"))),
              IsErrorWith("provider: an exact pin on p 2.0 has no version 0"));
  EXPECT_THAT(second.Dependencies(permit_, pep440set::Exactly(V("2"))),
              IsErrorWith("provider: an exact pin on p 2.0 has no version 2"));

  // A justified round that learned nothing new is the last.
  auto done = second.NextSolve(&solution->Selected);
  ASSERT_OK(done);
  EXPECT_EQ(done->Next, nullptr);
  EXPECT_TRUE(done->Justified);
}

// The first two rounds repeat the previous test to reach the same second provider.
TEST_F(YankRounds, UnjustifiedPermitChoicesAreBannedThenTheRoundsFallBack) {
  Provider first(context::Context(), world_, transitive({"a"}));
  ASSERT_FALSE(solveRound(first).has_value());
  auto learned = first.NextSolve(nullptr);
  ASSERT_OK(learned);
  Provider& second = *learned->Next;
  ASSERT_OK(solveRound(second));

  // The permit chose a 1.0, which nothing in this selection requires.
  const Selected orphan = selection({{Project("p"), "2.0"}, {permit_, "1"}});
  // a 1.0 is missing from this selection, so the p 2.0 choice is unjustified. The next round bans
  // the pin and explains the refusal.
  auto banned = second.NextSolve(&orphan);
  ASSERT_OK(banned);
  EXPECT_FALSE(banned->Justified);
  ASSERT_NE(banned->Next, nullptr);
  EXPECT_FALSE(banned->Next->IsFallback());
  EXPECT_EQ(best(*banned->Next, Project("p"), pep440set::Exactly(V("2.0"))), "");
  EXPECT_EQ(banned->Next->Unusable().back().Reason,
            "it was yanked from the index, and its exact pin from a 1.0 could not be used in this resolution "
            "(a 1.0 is not otherwise required)");

  // Nothing to ban: only root pins count from now on.
  const Selected unguarded = selection({{Project("p"), "2.0"}});
  // With no permit chosen there is nothing to ban, so the next round is a fallback.
  auto fallback = second.NextSolve(&unguarded);
  ASSERT_OK(fallback);
  EXPECT_FALSE(fallback->Justified);
  ASSERT_NE(fallback->Next, nullptr);
  EXPECT_TRUE(fallback->Next->IsFallback());
  // A fallback round is always the last one.
  auto after = fallback->Next->NextSolve(&unguarded);
  ASSERT_OK(after);
  EXPECT_EQ(after->Next, nullptr);
}

TEST_F(YankRounds, OnlyAnExactEqualityPinOfADependencyCounts) {
  // "===" in a dependency justifies nothing, so nothing is learned.
  Provider arbitrary(context::Context(), world_, transitive({"b"}));
  ASSERT_FALSE(solveRound(arbitrary).has_value());
  auto next = arbitrary.NextSolve(nullptr);
  ASSERT_OK(next);
  EXPECT_EQ(next->Next, nullptr);

  // Without transitive pins there is one solve, and no permit has an entry.
  Provider plain(context::Context(), world_, target({"a"}));
  ASSERT_FALSE(solveRound(plain).has_value());
  auto once = plain.NextSolve(nullptr);
  ASSERT_OK(once);
  EXPECT_EQ(once->Next, nullptr);
  EXPECT_FALSE(plain.IsFallback());
  // The permit has no candidate, and DescribePermit reports None because there is no yank state.
  EXPECT_EQ(best(plain, permit_), "");
  EXPECT_TRUE(plain.DescribePermit(permit_, pep440set::Full())->None);
}

// Only the two permit kinds have phrases; kProject yields nullopt.
TEST(VirtualPhrases, PermitKinds) {
  const auto pin = VirtualPhrases(Package::kExactPinPermit, "p", "", "2.0");
  ASSERT_TRUE(pin.has_value());
  EXPECT_EQ(pin->Every, "every exact pin on p 2.0");
  EXPECT_EQ(pin->None, "no other package pins p 2.0");
  const auto need = VirtualPhrases(Package::kRequirementPermit, "a", "x", "");
  ASSERT_TRUE(need.has_value());
  EXPECT_EQ(need->Every, "every requirement on a[x]");
  EXPECT_EQ(need->None, "nothing else requires a[x]");
  EXPECT_FALSE(VirtualPhrases(Package::kProject, "a", "", "").has_value());
}

}  // namespace
}  // namespace pyresolver::provider
