#include "cmd/zelv-offline-downloader/pypiresolution/resolve_requirements.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/testing/matchers.hpp"
#include "internal/test_world.hpp"

namespace pypiresolution {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MemoryIndex;
using ::testing::Pair;
using testing::Release;
using ::testing::StartsWith;

constexpr std::string_view kCell311 = "python=3.11,platform=linux:glibc2.17:x86_64";

// "name specs" per pinned package.
std::vector<std::string> pins(const PyPIResolution& outcome) {
  std::vector<std::string> out;
  if (!outcome.pins) return out;
  for (const auto& [name, req] : *outcome.pins) {
    EXPECT_EQ(name, req.Name);
    out.push_back(name + " " + req.Specs);
  }
  return out;
}

PyPIResolution resolve(const MemoryIndex& index, const requirements::Requirements& reqs,
                       bool allow_unresolved = false, std::vector<std::string> no_wheel_tags = {}) {
  return resolvePyPIRequirements(context::Context(), reqs, testing::TwoPythons(), index, no_wheel_tags,
                                 allow_unresolved);
}

TEST(ResolvePyPIRequirements, WarningsComeInTheirFixedOrder) {
  auto world = testing::World();
  world["needs-extra"]["1.0"] = Release{.requires_dist = {"c[fast]"}};
  const MemoryIndex index(world);  // neither wheel-tag nor yank data
  auto outcome =
      resolve(index, testing::Requested({"newpy", "needs-extra", "pywin32; sys_platform == 'win32'"}),
              /*allow_unresolved=*/false);
  ASSERT_THAT(outcome.pins, IsOk());
  EXPECT_THAT(outcome.warnings,
              ElementsAre("this snapshot predates wheel-tag data, so wheel compatibility was not used to "
                          "narrow resolution: an "
                          "--environment platform floor (a glibc or macOS version) has no effect against it",
                          "yank data not in this snapshot; yanked versions are not skipped",
                          "pywin32 skipped: its marker matches none of the target environments",
                          StartsWith(fmt::format("could not resolve for {}: {}: ", kCell311, kCell311)),
                          "c 2.0 does not provide extra 'fast' (requested by needs-extra 1.0)",
                          "resolved for 1 of 2 target environments"));
  EXPECT_THAT(pins(outcome), ElementsAre("c ==2.0", "needs-extra ==1.0", "newpy ==1.0"));
}

TEST(ResolvePyPIRequirements, EveryRequirementExcludedByItsMarker) {
  const MemoryIndex index(testing::World(), {.tags_complete = true, .yanks_captured = true});
  auto outcome =
      resolve(index, testing::Requested({"a; sys_platform == 'win32'", "b; python_version < '3'"}));
  ASSERT_THAT(outcome.pins, IsOk());
  EXPECT_THAT(*outcome.pins, IsEmpty());
  EXPECT_THAT(outcome.warnings, ElementsAre("a skipped: its marker matches none of the target environments",
                                            "b skipped: its marker matches none of the target environments"));
}

TEST(ResolvePyPIRequirements, RequestedPackagesPinnedNowhere) {
  const MemoryIndex index(testing::World(), {.tags_complete = true, .yanks_captured = true});
  // c is needed on Python 3.11 alone, where newpy fails the whole cell.
  const auto reqs = testing::Requested({"newpy", "c; python_version < '3.12'"});

  auto strict = resolve(index, reqs);
  EXPECT_THAT(strict.pins,
              IsErrorWith("no environment in the matrix could resolve these requested packages, so "
                          "no packages were downloaded: c"));
  EXPECT_THAT(strict.warnings, ElementsAre(StartsWith("could not resolve for " + std::string(kCell311)),
                                           "resolved for 1 of 2 target environments"));

  // Probing keeps c on Python 3.11 and drops newpy there.
  auto lenient = resolve(index, reqs, /*allow_unresolved=*/true);
  ASSERT_THAT(lenient.pins, IsOk());
  EXPECT_THAT(pins(lenient), ElementsAre("c ==2.0", "newpy ==1.0"));
  EXPECT_THAT(
      lenient.warnings,
      ElementsAre(StartsWith(fmt::format("newpy could not be resolved for some target environments and was "
                                         "dropped there (--allow-unresolved): {}: {}: ",
                                         kCell311, kCell311))));
}

TEST(ResolvePyPIRequirements, PackagesUnresolvedEverywhereAreDroppedWhenAllowed) {
  const MemoryIndex index(testing::World(), {.tags_complete = true, .yanks_captured = true});
  // ghost fails both cells; probing keeps numpy in each.
  auto outcome = resolve(index, testing::Requested({"numpy", "ghost"}), /*allow_unresolved=*/true);
  ASSERT_THAT(outcome.pins, IsOk());
  EXPECT_THAT(pins(outcome), ElementsAre("numpy ==1.26.4 || ==2.0.0"));
  ASSERT_THAT(
      outcome.warnings,
      ElementsAre(StartsWith("ghost could not be resolved for some target environments and was dropped there "
                             "(--allow-unresolved): " +
                             std::string(kCell311)),
                  "numpy resolved to different versions across the environment matrix (1.26.4, 2.0.0); all "
                  "of them will be downloaded"));
  EXPECT_THAT(outcome.warnings[0], HasSubstr("; python=3.12,platform=linux:glibc2.17:x86_64: "));
}

TEST(ResolvePyPIRequirements, ProbedSurvivorsThatConflictEndTheRun) {
  const MemoryIndex index(testing::World(), {.tags_complete = true, .yanks_captured = true});
  auto outcome = resolve(index, testing::Requested({"a", "b"}), /*allow_unresolved=*/true);
  EXPECT_THAT(
      outcome.pins,
      IsErrorWith(fmt::format("{}: these requested packages conflict with each other and cannot be resolved "
                              "together, even with --allow-unresolved: a, b",
                              kCell311)));
}

TEST(ResolvePyPIRequirements, PackagesAtSeveralVersions) {
  const MemoryIndex index(testing::World(), {.tags_complete = true, .yanks_captured = true});
  const struct {
    std::string name;
    requirements::Requirements reqs;
    std::vector<std::string> warnings;
    std::vector<std::string> pins;
  } cases[] = {
      {"an or-group pins both alternatives",
       testing::Requested({"numpy==1.26.4 || ==2.0.0"}),
       {"could not resolve for python=3.11,platform=linux:glibc2.17:x86_64 [numpy==2.0.0]",
        "resolved for 3 of 4 target environment and pin set combinations",
        "numpy was requested at 2 versions (1.26.4, 2.0.0); all of them will be downloaded"},
       {"numpy ==1.26.4 || ==2.0.0"}},
      {"a transitive package differs between cells",
       testing::Requested({"pandas"}),
       {"numpy resolved to different versions across the environment matrix (1.26.4, 2.0.0); all of them "
        "will be "
        "downloaded"},
       {"numpy ==1.26.4 || ==2.0.0", "pandas ==2.2.0"}},
  };
  for (const auto& c : cases) {
    auto outcome = resolve(index, c.reqs);
    ASSERT_THAT(outcome.pins, IsOk()) << c.name;
    EXPECT_EQ(pins(outcome), c.pins) << c.name;
    ASSERT_EQ(outcome.warnings.size(), c.warnings.size()) << c.name;
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_THAT(outcome.warnings[i], StartsWith(c.warnings[i])) << c.name;
    }
  }
}

TEST(ResolvePyPIRequirements, PassedOverReleasesAreCountedOnce) {
  auto world = testing::World();
  // Twenty-five yanked releases, then one in good standing.
  world["old"]["1.0"] = Release{};
  for (int i = 1; i <= 25; ++i) world["old"][fmt::format("2.{}", i)] = Release{.yanked = true};
  const MemoryIndex index(world, {.tags_complete = true, .yanks_captured = true});
  auto outcome = resolve(index, testing::Requested({"old"}));
  ASSERT_THAT(outcome.pins, IsOk());
  ASSERT_EQ(outcome.warnings.size(), 21u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_THAT(outcome.warnings[i], StartsWith("passed over during resolution: old 2."));
  }
  EXPECT_EQ(outcome.warnings[20], "5 more releases were passed over during resolution");
}

TEST(ResolvePyPIRequirements, YankedPinsKeptAndExplained) {
  auto world = testing::World();
  world["yanky"] = {{"1.0", Release{.yanked = true}}, {"0.9", Release{}}};
  world["pinner"]["1.0"] = Release{.requires_dist = {"yanky==1.0"}};
  const MemoryIndex index(world, {.tags_complete = true, .yanks_captured = true});
  auto direct = resolve(index, testing::Requested({"yanky==1.0"}));
  ASSERT_THAT(direct.pins, IsOk());
  EXPECT_THAT(direct.warnings, ElementsAre("yanky==1.0 is yanked but was kept because it is pinned exactly"));
  auto transitive = resolve(index, testing::Requested({"pinner"}));
  ASSERT_THAT(transitive.pins, IsOk());
  EXPECT_THAT(transitive.warnings,
              ElementsAre("yanky 1.0 is yanked; kept because pinner 1.0 pins yanky==1.0"));
}

TEST(ResolvePyPIRequirements, NoWheelTagsExemptsPackages) {
  auto world = testing::World();
  world["winonly"]["1.0"] = Release{.tags_captured = true, .wheel_tags = {"cp312-cp312-win_amd64"}};
  const MemoryIndex index(world, {.tags_complete = true, .yanks_captured = true});
  EXPECT_THAT(resolve(index, testing::Requested({"winonly"})).pins,
              IsErrorWith(HasSubstr("resolution failed for every environment")));
  auto exempt = resolve(index, testing::Requested({"winonly"}), false, {"winonly"});
  ASSERT_THAT(exempt.pins, IsOk());
  EXPECT_THAT(pins(exempt), ElementsAre("winonly ==1.0"));
}

TEST(ResolvePyPIRequirements, WarningsHideCredentials) {
  auto world = testing::World();
  world["urly"] = {{"1.0", Release{}},
                   {"2.0", Release{.requires_dist = {"c @ https://user:secret@example.com/c-1.0.tar.gz"}}}};
  const MemoryIndex index(world, {.tags_complete = true, .yanks_captured = true});
  auto outcome = resolve(index, testing::Requested({"urly", "numpy"}));
  ASSERT_THAT(outcome.pins, IsOk());
  EXPECT_THAT(outcome.warnings[0], StartsWith("passed over during resolution: urly 2.0: "));
  EXPECT_THAT(outcome.warnings[0], HasSubstr("https://user:***@example.com/c-1.0.tar.gz"));
}

}  // namespace
}  // namespace pypiresolution
