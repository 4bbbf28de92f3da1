/*
 * Tests run resolution end to end over small SnapshotIndex snapshots built from project records.
 * Each test resolves root requirements for a Linux target and checks the pins, decision order,
 * extras, missing extras, yanked pins or the wording of a failure. The helpers render a Resolution
 * as strings, so tests compare resolutions by their text. Two fake indexes watch the resolver:
 * EmptyIndex counts calls, to prove an options check runs before any lookup, and LoggedIndex logs
 * metadata requests, to show where a sequence of rounds stopped. The Replay tests record one
 * target's transcript with ResolveRecorded, then require Replay to give either exactly what a full
 * Resolve gives for another target or nothing.
 */
#include "pyresolver/resolver/resolver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/matchers.hpp"
#include "internal/rounds.hpp"
#include "internal/test_target.hpp"
#include "pyresolver/testing/snapshot_index.hpp"

namespace pyresolver::resolver {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Projects;
using testing::SnapshotIndex;
using ::testing::UnorderedElementsAre;
namespace version = pypkg::version;

// An index that answers nothing and counts what it was asked.
class EmptyIndex : public index::MetadataIndex {
 public:
  core::Result<std::vector<index::DistFile>> Files(const context::Context&, const index::PackageName&,
                                                   const version::Version&) const override {
    // Every lookup counts itself before failing, so asked is the number of index calls a
    // resolution made.
    ++asked;
    return core::fail(index::ErrDistributionFilesUnavailable());
  }
  core::Result<index::PackageMetadata> Metadata(const context::Context&, const index::PackageName&,
                                                const version::Version&) const override {
    ++asked;
    return core::fail(index::ErrPackageNotFound());
  }
  core::Result<std::vector<version::Version>> Versions(const context::Context&,
                                                       const index::PackageName&) const override {
    ++asked;
    // With no versions for any name, a requirement can never be met, so a case that gets past the
    // options check ends in a proof rather than a pin.
    return core::fail(index::ErrPackageNotFound());
  }
  // Mutable because the overrides that count are const.
  mutable int asked = 0;
};

// An index with yanks captured that logs the names whose metadata it was asked for.
class LoggedIndex : public index::MetadataIndex, public index::YankIndex {
 public:
  // Holds the inner index by reference, so it must outlive this wrapper, as the snapshot does in
  // its test.
  explicit LoggedIndex(const index::MetadataIndex& inner) : inner_(inner) {}
  core::Result<std::vector<index::DistFile>> Files(const context::Context& ctx,
                                                   const index::PackageName& name,
                                                   const version::Version& v) const override {
    return inner_.Files(ctx, name, v);
  }
  core::Result<index::PackageMetadata> Metadata(const context::Context& ctx, const index::PackageName& name,
                                                const version::Version& v) const override {
    // Only metadata requests are logged, in call order and with repeats, so the last entry names
    // the last project whose metadata was read.
    asked.push_back(name);
    return inner_.Metadata(ctx, name, v);
  }
  core::Result<std::vector<version::Version>> Versions(const context::Context& ctx,
                                                       const index::PackageName& name) const override {
    return inner_.Versions(ctx, name);
  }
  // Reports yanks as captured whatever the inner index says.
  bool YanksCaptured() const override { return true; }

  mutable std::vector<std::string> asked;

 private:
  const index::MetadataIndex& inner_;
};

// "a 1.0, b 2.0".
std::string pins(const Resolution& r) {
  // Pinned is a std::map, so names come out ascending: pins {b: 2.0, a: 1.0} give "a 1.0, b 2.0".
  std::vector<std::string> out;
  for (const auto& [name, v] : r.Pinned) out.push_back(name + " " + v.String());
  return fmt::format("{}", fmt::join(out, ", "));
}

std::string requester(const Requester& r) {
  // The root renders as "root" whatever its Package and Version hold.
  return r.Root ? "root" : r.Package + " " + r.Version.String();
}

std::vector<std::string> yanked(const Resolution& r) {
  std::vector<std::string> out;
  // One entry per yanked pin, in the resolution's own order, such as "p 2.0 by a 1.0".
  for (const YankedPin& p : r.YankedPins)
    out.push_back(p.Package + " " + p.Version.String() + " by " + requester(p.RequestedBy));
  return out;
}

// Everything a resolution tells, in words.
std::string told(const Resolution& r) {
  // Renders every field of the Resolution except Extras. Two resolutions with equal text therefore
  // agree on pins, order, passed-over releases with their reasons, yanked pins and missing extras.
  std::vector<std::string> unusable;
  for (const auto& u : r.Unusable)
    unusable.push_back(fmt::format("{} {}: {}", u.Package.String(), u.Version.String(), u.Reason));
  std::vector<std::string> missing;
  for (const auto& m : r.MissingExtras)
    missing.push_back(m.Package + "[" + m.Extra + "] by " + requester(m.RequestedBy));
  return fmt::format("pins {}; order {}; unusable {}; yanked {}; missing {}", pins(r),
                     fmt::join(r.Order, " "), fmt::join(unusable, " | "), fmt::join(yanked(r), " | "),
                     fmt::join(missing, " | "));
}

TEST(Replay, TakesTheRecordedSolutionsOnlyWhereEveryAnswerAgrees) {
  // Each project makes one kind of answer depend on the target: helper on a platform marker, core
  // on wheel tags, modern on Requires-Python, and p on a yanked release that only pinner's exact
  // pin allows.
  const SnapshotIndex snapshot(
      "resolver_replay",
      testing::ProjectRecords(
          {{"app",
            {{"1.0",
              {.requires_dist = {"helper; sys_platform == 'win32'", "core", "modern", "pinner",
                                 "lib[fast]"}}}}},
           {"helper", {{"1.0", {}}}},
           // 3.0 runs on Windows only, 2.0 on x86_64 Linux only, 1.0 anywhere.
           {"core",
            {{"1.0", {.tags_captured = true, .has_sdist = true}},
             {"2.0", {.tags_captured = true, .wheel_tags = {"cp311-cp311-manylinux_2_17_x86_64"}}},
             {"3.0", {.tags_captured = true, .wheel_tags = {"cp311-cp311-win_amd64"}}}}},
           {"modern", {{"1.0", {}}, {"2.0", {.requires_python = ">=3.12"}}}},
           // The exact pin justifies the yanked release in a later round.
           {"pinner", {{"1.0", {.requires_dist = {"p==2.0"}}}}},
           {"p", {{"1.0", {}}, {"2.0", {.yanked = true}}}},
           {"lib", {{"1.0", {}}}}},
          {.tags_complete = true, .yanks_captured = true}));
  const auto root = Requirements({"app"});
  const auto target = [](std::string label) {
    // The true argument lets pinner's transitive exact pin justify the yanked p 2.0, which the
    // reference resolution must then report.
    Options o = LinuxTarget(true);
    // The label is the target's name in the provider's words, such as "can run on reference";
    // changing it alone changes no answer.
    o.WheelTags = provider::WheelTagFilter{.Matcher = testing::LinuxMatcher(), .Target = std::move(label)};
    return o;
  };
  auto recorded = ResolveRecorded(context::Context(), root, snapshot.Index(), target("reference"));
  ASSERT_OK(recorded.resolution);
  ASSERT_NE(recorded.transcript, nullptr);
  // Recording must not change anything a resolution tells.
  EXPECT_EQ(told(*recorded.resolution),
            told(*Resolve(context::Context(), root, snapshot.Index(), target("reference"))));
  EXPECT_THAT(told(*recorded.resolution), HasSubstr("yanked p 2.0 by pinner 1.0"));

  const struct {
    std::string name;
    Options options;
    bool replays;
  } cases[] = {
      // Another label and a marker variable nothing reads: every answer agrees,
      // and the passed-over releases name this target.
      {"same answers",
       [&] {
         Options o = target("other target");
         // No marker in the snapshot reads the platform release, so every answer matches the
         // transcript and the replay must be taken.
         o.Environment.PlatformRelease = "6.1";
         return o;
       }(),
       true},
      {"one marker",
       [&] {
         Options o = target("windows");
         // win32 makes helper's marker true, so app's dependencies differ from the recorded
         // answer.
         o.Environment.SysPlatform = "win32";
         return o;
       }(),
       false},
      {"one wheel tag",
       [&] {
         Options o = target("arm");
         // An aarch64 matcher no longer fits core 2.0's x86_64 wheel, so the usable versions of
         // core differ.
         o.WheelTags->Matcher = testing::LinuxMatcher("aarch64");
         return o;
       }(),
       false},
      {"one Requires-Python",
       [&] {
         Options o = target("3.12");
         // All three Python fields move together to 3.12.1 so the options check passes; modern
         // 2.0's Requires-Python then holds, and its answer differs.
         o.Environment.PythonFullVersion = "3.12.1";
         o.Environment.PythonVersion = "3.12";
         o.PythonVersion = *version::Parse("3.12.1");
         return o;
       }(),
       false},
  };
  for (const auto& c : cases) {
    // The full resolution is what each replay is judged against.
    auto full = Resolve(context::Context(), root, snapshot.Index(), c.options);
    ASSERT_OK(full) << c.name;
    auto replayed = Replay(context::Context(), root, snapshot.Index(), c.options, *recorded.transcript);
    // Replay must decline exactly where an answer differs; taking it there would give a wrong
    // resolution, as the else branch shows.
    ASSERT_EQ(replayed.has_value(), c.replays) << c.name;
    if (replayed) {
      ASSERT_OK(*replayed) << c.name;
      EXPECT_EQ(told(**replayed), told(*full)) << c.name;
      // The passed-over releases are worded by the replaying target's provider, not copied from
      // the transcript.
      EXPECT_THAT(told(**replayed), HasSubstr("can run on other target")) << c.name;
    } else {
      // A replay here would have been wrong: the full resolution differs.
      EXPECT_NE(told(*full), told(*recorded.resolution)) << c.name;
    }
  }
}

TEST(Replay, AFailureIsToldInTheWordsOfTheReplayingTarget) {
  // b 2.0 runs on Windows alone, so "a" fails on Linux whatever the label.
  const SnapshotIndex snapshot(
      "resolver_replay_failed",
      testing::ProjectRecords(
          {{"a", {{"1.0", {.requires_dist = {"b>=2"}}}}},
           {"b", {{"2.0", {.tags_captured = true, .wheel_tags = {"cp311-cp311-win_amd64"}}}}}},
          {.tags_complete = true}));
  const auto target = [](std::string label) {
    Options o = LinuxTarget();
    o.WheelTags = provider::WheelTagFilter{.Matcher = testing::LinuxMatcher(), .Target = std::move(label)};
    return o;
  };
  const auto root = Requirements({"a"});
  auto recorded = ResolveRecorded(context::Context(), root, snapshot.Index(), target("first"));
  // The recorded failure names the recording target.
  EXPECT_THAT(recorded.resolution, IsErrorWith(HasSubstr("can run on first")));
  ASSERT_NE(recorded.transcript, nullptr);
  // The answers are the same under another label, so the replay gives the recorded outcome, which
  // is a failure.
  auto replayed = Replay(context::Context(), root, snapshot.Index(), target("second"), *recorded.transcript);
  ASSERT_TRUE(replayed.has_value());
  auto full = Resolve(context::Context(), root, snapshot.Index(), target("second"));
  ASSERT_FALSE(full.has_value());
  // The replayed failure has the full Resolve's words for "second", so its text comes from the
  // replaying target's provider.
  EXPECT_THAT(*replayed, IsErrorWith(full.error().message()));
  EXPECT_THAT(*replayed, IsErrorWith(HasSubstr("can run on second")));
  // The replayed failure is still a proven one that AsResolutionError finds.
  EXPECT_NE(AsResolutionError(replayed->error()), nullptr);
}

TEST(Resolve, PythonFullVersionMustMatchTheTarget) {
  const struct {
    std::string full;
    std::string python;
    // The empty-error case passes the check and then fails over EmptyIndex with a proof, which
    // shows the check let it through.
    std::string error;  // empty: resolves
  } cases[] = {
      {"3.12.0", "3.12", ""},
      {"3.11.9", "3.12",
       "resolver: Options.PythonVersion is 3.12 but Options.Environment's python_full_version is 3.11.9; a "
       "resolution targeting one interpreter while evaluating markers for another is wrong in a way nothing "
       "later "
       "reports"},
      {"", "3.12",
       "resolver: Options.Environment has no python_full_version, so it cannot be checked against "
       "Options.PythonVersion; build it with marker.EnvironmentFromTarget rather than as a struct literal"},
      {"3.x", "3.12", "resolver: Options.Environment python_full_version \"3.x\": malformed version: 3.x"},
  };
  for (const auto& c : cases) {
    Options o = LinuxTarget();
    o.Environment.PythonFullVersion = c.full;
    o.PythonVersion = *version::Parse(c.python);
    // A fresh index per case, so asked counts this case alone.
    EmptyIndex index;
    auto r = Resolve(context::Context(), Requirements({"a"}), index, o);
    if (c.error.empty()) {
      EXPECT_THAT(r, IsErrorWith(HasSubstr("the requirements of the root project cannot be satisfied")))
          << c.full;
    } else {
      EXPECT_THAT(r, IsErrorWith(c.error)) << c.full;
      // Zero calls shows that a mismatched, missing or malformed python_full_version is refused
      // before the index is touched.
      EXPECT_EQ(index.asked, 0) << c.full;
    }
  }
}

TEST(Resolve, NoRootRequirementsPinNothing) {
  EmptyIndex index;
  // An empty root span asks for nothing, and every field of the Resolution comes back empty.
  auto r = Resolve(context::Context(), {}, index, LinuxTarget(true));
  ASSERT_OK(r);
  EXPECT_THAT(r->Pinned, IsEmpty());
  EXPECT_THAT(r->Order, IsEmpty());
  EXPECT_THAT(r->Extras, IsEmpty());
  EXPECT_THAT(r->Unusable, IsEmpty());
  EXPECT_THAT(r->MissingExtras, IsEmpty());
  EXPECT_THAT(r->YankedPins, IsEmpty());
}

TEST(Resolve, PinsOrderExtrasAndMissingExtras) {
  const SnapshotIndex snapshot(
      "resolver_extras",
      testing::ProjectRecords(
          {{"a", {{"1.0", {.requires_dist = {"c; extra == 'x'"}, .extras = {"x"}}}}},
           {"b", {{"1.0", {.requires_dist = {"a[y]"}}}}},
           {"c", {{"1.0", {}}}},
           // Only the chosen version's request for a[w] counts.
           {"e", {{"1.0", {.requires_dist = {"a[w]"}}}, {"2.0", {.requires_dist = {"a[w]", "k>=5"}}}}},
           {"k", {{"1.0", {}}}}}));
  // a declares only x, so z is missing; b asks for a[y] and e asks for a[w]. e 2.0 needs k>=5 but
  // k has only 1.0, so e 1.0 is chosen, and only its request for a[w] is reported.
  auto r = Resolve(context::Context(), Requirements({"a[x,z]", "b", "e"}), snapshot.Index(), LinuxTarget());
  ASSERT_OK(r);
  EXPECT_EQ(pins(*r), "a 1.0, b 1.0, c 1.0, e 1.0");
  EXPECT_THAT(r->Order, UnorderedElementsAre("a", "b", "c", "e"));
  // Only declared extras in use are kept; c comes in through a's x extra.
  EXPECT_EQ(r->Extras, (std::map<PackageName, std::vector<std::string>>{{"a", {"x"}}}));
  std::vector<std::string> missing;
  for (const MissingExtra& m : r->MissingExtras) {
    missing.push_back(
        fmt::format("{} {}[{}] for {}", m.Package, m.Version.String(), m.Extra, requester(m.RequestedBy)));
  }
  // The three missing extras come out here in ascending extra order, w, y, z, each with its
  // requester.
  EXPECT_THAT(missing, ElementsAre("a 1.0[w] for e 1.0", "a 1.0[y] for b 1.0", "a 1.0[z] for root"));
}

TEST(Resolve, OrderFollowsDecisionsOnce) {
  // b is decided before a, which is decided both as itself and with an extra.
  const SnapshotIndex snapshot(
      "resolver_order",
      testing::ProjectRecords({{"a", {{"1.0", {.extras = {"x"}}}, {"2.0", {.extras = {"x"}}}}},
                               {"b", {{"1.0", {.requires_dist = {"a[x]==1.0"}}}}}}));
  auto r = Resolve(context::Context(), Requirements({"a[x]", "b"}), snapshot.Index(), LinuxTarget());
  ASSERT_OK(r);
  // Order keeps a single entry for a, at its place after b.
  EXPECT_THAT(r->Order, ElementsAre("b", "a"));
}

TEST(Resolve, YankedReleasesNeedAnExactPin) {
  const SnapshotIndex snapshot(
      "resolver_yanks", testing::ProjectRecords({{"p", {{"1.0", {}}, {"2.0", {.yanked = true}}}},
                                                 {"a", {{"1.0", {.requires_dist = {"p==2.0"}}}}},
                                                 {"b", {{"1.0", {.requires_dist = {"p===2.0"}}}}},
                                                 {"c", {{"1.0", {.requires_dist = {"a"}}}}},
                                                 {"d", {{"0.9", {}}, {"1.0", {.requires_dist = {"p==2.0"}}}}},
                                                 // q's only release is yanked; s pins it, r takes any.
                                                 {"q", {{"3.0", {.yanked = true}}}},
                                                 {"r", {{"1.0", {.requires_dist = {"q"}}}}},
                                                 {"s", {{"1.0", {.requires_dist = {"q==3.0"}}}}},
                                                 // s's pin reached from the root through one or two packages.
                                                 {"x", {{"1.0", {.requires_dist = {"s"}}}}},
                                                 {"w", {{"1.0", {.requires_dist = {"x"}}}}}},
                                                {.yanks_captured = true}));
  // Each case gives the root lines, whether transitive exact pins may justify yanked releases, the
  // expected pins in name order, the expected yanked pins, and for a failure a fragment of its
  // text. For example, with d and transitive off, d 1.0's pin of the yanked p 2.0 does not count,
  // so d 0.9 is chosen. With p!=2.0 at the root the pin conflicts, giving d 0.9 and p 1.0 again.
  // When the root also pins p==2.0, the yanked pin is credited to the root.
  const struct {
    std::vector<std::string_view> root;
    bool transitive;
    std::string pinned;  // empty: the resolution fails
    std::vector<std::string> yanked_pins;
    std::string error;
  } cases[] = {
      {{"p==2.0"}, false, "p 2.0", {"p 2.0 by root"}, ""},
      {{"p===2.0"}, false, "p 2.0", {"p 2.0 by root"}, ""},
      {{"p>=1"}, true, "p 1.0", {}, ""},
      {{"a"}, true, "a 1.0, p 2.0", {"p 2.0 by a 1.0"}, ""},
      {{"a", "p==2.0"}, true, "a 1.0, p 2.0", {"p 2.0 by root"}, ""},
      {{"c"}, true, "a 1.0, c 1.0, p 2.0", {"p 2.0 by a 1.0"}, ""},
      {{"d"}, true, "d 1.0, p 2.0", {"p 2.0 by d 1.0"}, ""},
      {{"d"}, false, "d 0.9", {}, ""},
      {{"d", "p!=2.0"}, true, "d 0.9, p 1.0", {}, ""},
      // Whichever root is decided first, the pin of s is learned.
      {{"r", "s"}, true, "q 3.0, r 1.0, s 1.0", {"q 3.0 by s 1.0"}, ""},
      {{"s", "r"}, true, "q 3.0, r 1.0, s 1.0", {"q 3.0 by s 1.0"}, ""},
      // ... and so it is where s lies further down, below a root decided later.
      {{"r", "x"}, true, "q 3.0, r 1.0, s 1.0, x 1.0", {"q 3.0 by s 1.0"}, ""},
      {{"x", "r"}, true, "q 3.0, r 1.0, s 1.0, x 1.0", {"q 3.0 by s 1.0"}, ""},
      {{"r", "w"}, true, "q 3.0, r 1.0, s 1.0, w 1.0, x 1.0", {"q 3.0 by s 1.0"}, ""},
      {{"w", "r"}, true, "q 3.0, r 1.0, s 1.0, w 1.0, x 1.0", {"q 3.0 by s 1.0"}, ""},
      {{"a"},
       false,
       "",
       {},
       "Note: p 2.0 exists, but it was yanked from the index and this resolution has no exact root "
       "pin for it. Pin p to that exact version with == if you need it anyway."},
      // "===" in a dependency has no version-set equivalent, so it neither resolves nor justifies.
      {{"b"}, true, "", {}, "So, because b has no versions"},
  };
  for (const auto& c : cases) {
    const std::string label = fmt::format("{} transitive={}", fmt::join(c.root, " "), c.transitive);
    std::vector<pypkg::requirement::Requirement> root;
    for (const std::string_view line : c.root) root.push_back(*pypkg::requirement::Parse(line));
    auto r = Resolve(context::Context(), root, snapshot.Index(), LinuxTarget(c.transitive));
    if (c.pinned.empty()) {
      // A failure is checked by a fragment of its text alone.
      EXPECT_THAT(r, IsErrorWith(HasSubstr(c.error))) << label;
      continue;
    }
    ASSERT_OK(r) << label;
    EXPECT_EQ(pins(*r), c.pinned) << label;
    EXPECT_EQ(yanked(*r), c.yanked_pins) << label;
  }
}

// A release with a local variant beside it: a decision is the one release
// chosen, so refusing or excluding the variant leaves the plain release.
TEST(Resolve, LocalVariantsBesideARelease) {
  // Each project pairs a release with a local variant that sorts newer, and the case says what
  // should rule the variant out.
  const SnapshotIndex snapshot(
      "resolver_locals",
      testing::ProjectRecords({
          {"l", {{"1.0", {}}, {"1.0+cpu", {}}}},
          {"p", {{"1.0", {}}, {"1.0+cpu", {.requires_python = ">=3.12"}}}},
          {"n", {{"1.0", {}}, {"1.0+x", {.requires_dist = {"missing"}}}}},
          {"e",
           {{"1.0", {.requires_dist = {"f; extra == 'feat'"}, .extras = {"feat"}}},
            {"1.0+cpu", {.requires_dist = {"missing; extra == 'feat'"}, .extras = {"feat"}}}}},
          {"f", {{"1.0", {}}}},
          {"m", {{"1.0", {.requires_dist = {"l!=1.0+cpu"}}}}},
      }));
  const struct {
    std::string_view root;
    std::string pinned;
  } cases[] = {
      {"l!=1.0+cpu", "l 1.0"},      // the variant excluded at the root
      {"p", "p 1.0"},               // the variant needs a newer Python
      {"n", "n 1.0"},               // the variant needs a project the index lacks
      {"e[feat]", "e 1.0, f 1.0"},  // the variant's extra needs that project
      {"m", "l 1.0, m 1.0"},        // the variant excluded by a dependency
      {"l===1.0", "l 1.0"},         // "===" matches the text "1.0" alone
      {"l", "l 1.0+cpu"},           // nothing against the variant: the newer one
  };
  for (const auto& c : cases) {
    auto r = Resolve(context::Context(), Requirements({c.root}), snapshot.Index(), LinuxTarget());
    // Every case must resolve; the pins are checked only when it does, and the loop goes on so one
    // failure does not hide the others.
    EXPECT_OK(r) << c.root;
    if (r) {
      EXPECT_EQ(pins(*r), c.pinned) << c.root;
    }
  }
}

// With the fall-back round lowered to 2: round 0 fails (y2 1.0 is yanked and
// its pin from y1 not yet known), round 1 finds a justified solution and still
// learns a pin (z 2.0 pins the yanked w 1.0). The next round would fall back to
// root pins, so it is not solved: the justified solution stands, and the index
// is asked nothing more.
TEST(ResolveInRounds, AJustifiedSolutionEndsTheRoundsBeforeTheFallBackSolve) {
  const SnapshotIndex snapshot(
      "resolver_fallback",
      testing::ProjectRecords({{"y1", {{"1.0", {.requires_dist = {"y2==1.0"}}}}},
                               {"y2", {{"1.0", {.requires_dist = {"z"}, .yanked = true}}}},
                               {"z", {{"1.0", {}}, {"2.0", {.requires_dist = {"w==1.0"}}}}},
                               {"w", {{"1.0", {.yanked = true}}}}},
                              {.yanks_captured = true}));
  // The wrapper reports yanks as captured and logs each metadata request, so the test can see
  // which project was read last.
  const LoggedIndex index(snapshot.Index());
  // Provider options drive resolveInRounds directly, since the fall-back round is set here and not
  // through resolver Options.
  provider::Options o;
  o.Environment = testing::LinuxEnvironment();
  o.PythonVersion = *version::Parse("3.11.4");
  o.Requirements = Requirements({"y1"});
  o.YankExemptTransitivePins = true;
  // Lowered so the fall-back solve would be the third round, right after the justified one.
  o.FallbackRound = 2;

  auto r = resolveInRounds(context::Context(), index, o, 0);
  ASSERT_OK(r);
  EXPECT_EQ(pins(*r), "y1 1.0, y2 1.0, z 1.0");
  EXPECT_THAT(yanked(*r), ElementsAre("y2 1.0 by y1 1.0"));
  // z is the last project the justified round decides; a fall-back solve
  // would start over from y1.
  ASSERT_FALSE(index.asked.empty());
  // z is the last project read, so no fall-back solve began after round 1.
  EXPECT_EQ(index.asked.back(), "z");
}

TEST(Resolve, AProvenFailureCarriesItsExplanationAndProof) {
  const SnapshotIndex snapshot(
      "resolver_failure",
      testing::ProjectRecords({{"a", {{"1.0", {.requires_dist = {"b>=2"}}}}}, {"b", {{"1.0", {}}}}}));
  auto r = Resolve(context::Context(), Requirements({"a"}), snapshot.Index(), LinuxTarget());
  ASSERT_FALSE(r.has_value());
  // The proven failure must carry a ResolutionError somewhere in its chain.
  const ResolutionError* e = AsResolutionError(r.error());
  ASSERT_NE(e, nullptr);
  // The error's message is the ResolutionError's own text.
  EXPECT_EQ(r.error().message(), e->Error());
  // The solver's proof is reachable in the same chain.
  EXPECT_NE((pubgrub::AsUnsolvable<provider::Package, provider::Set>(r.error())), nullptr);
  EXPECT_EQ(
      r.error().message(),
      "Because no version of a matches !=1.0, a 1.0 depends on b >=2 and no version of b matches >=2, no "
      "version of a can be used.\n"
      "So, because the root project 0 depends on a, the requirements of the root project cannot be "
      "satisfied.");
}

TEST(Resolve, TheRoundLimitEndsTheCallUnexplained) {
  const SnapshotIndex snapshot(
      "resolver_limit",
      testing::ProjectRecords({{"a", {{"1.0", {.requires_dist = {"b"}}}}}, {"b", {{"1.0", {}}}}}));
  // Both limits end the call for a and its dependency b with the round-limit error.
  for (const int limit : {1, 2}) {
    Options o = LinuxTarget(true);
    o.MaxRounds = limit;
    auto r = Resolve(context::Context(), Requirements({"a"}), snapshot.Index(), o);
    EXPECT_THAT(r, IsErrorWith(fmt::format("solver: gave up after {} rounds without settling", limit)));
    if (!r) {
      // Running out of rounds proves nothing, so there is no ResolutionError to find.
      EXPECT_EQ(AsResolutionError(r.error()), nullptr);
    }
  }
  Options unlimited = LinuxTarget();
  // A negative limit means no limit, and the same resolution then succeeds.
  unlimited.MaxRounds = -1;
  EXPECT_OK(Resolve(context::Context(), Requirements({"a"}), snapshot.Index(), unlimited));
}

}  // namespace
}  // namespace pyresolver::resolver
