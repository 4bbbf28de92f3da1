/*
 * Tests how single requests are classified against an in-memory index built from the test world,
 * where chosen releases can be marked as lacking metadata. Also tests the message that
 * resolvePyPIRequirements reports when every environment fails, with one case per message ending.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cmd/zelv-offline-downloader/pypiresolution/resolve_requirements.hpp"
#include "core/testing/matchers.hpp"
#include "internal/classify.hpp"
#include "internal/test_world.hpp"

namespace pypiresolution {
namespace {

using core::testing::IsErrorWith;
using ::testing::EndsWith;
using testing::MemoryIndex;
using testing::Release;

TEST(ClassifyRequested, WhatTheCheckpointOffers) {
  auto world = testing::World();
  // thirty versions without metadata are more than are probed; three are not.
  for (int i = 0; i < 30; ++i) world["many"][fmt::format("1.{}", i)] = Release{};
  for (int i = 0; i < 3; ++i) world["few"][fmt::format("1.{}", i)] = Release{};
  MemoryIndex index(world);
  // Every version of both packages is marked as lacking metadata, so their results differ only in
  // how many candidates there are.
  for (int i = 0; i < 30; ++i) index.WithoutMetadata("many", fmt::format("1.{}", i));
  for (int i = 0; i < 3; ++i) index.WithoutMetadata("few", fmt::format("1.{}", i));
  // Only the newest numpy lacks metadata: the next one is usable.
  index.WithoutMetadata("numpy", "2.0.0");

  // "Numpy" is found through normalization, and "==2.0.0" leaves only the version without
  // metadata, which gives kNoMetadata. All three versions of "few" are probed and lack metadata,
  // while "many" has more versions than are probed and stays unprobed; "=>1" cannot be evaluated.
  const struct {
    std::string name, specs;
    requestedState want;
  } cases[] = {
      {"numpy", "", requestedState::kUsable},      {"Numpy", ">=1", requestedState::kUsable},
      {"ghost", "", requestedState::kMissing},     {"hollow", "", requestedState::kNoVersions},
      {"numpy", ">=9", requestedState::kNoMatch},  {"numpy", "==2.0.0", requestedState::kNoMetadata},
      {"few", "", requestedState::kNoMetadata},    {"many", "", requestedState::kUnprobed},
      {"numpy", "=>1", requestedState::kUnprobed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyRequested(context::Context(), index, c.name, c.specs), c.want)
        << c.name << " " << c.specs;
  }
}

TEST(AllCellsFailed, NamesTheCause) {
  constexpr std::string_view kStart =
      "resolution failed for every environment in the matrix, so no packages were downloaded; this run wrote "
      "only the distributions list, the manifest version and the checkpoint index to the destination, and "
      "left any snapshot file and requirements copy of an earlier run as they were; ";
  // Each case runs a full resolution and expects the common start followed by its own ending.
  const struct {
    std::string name;
    requirements::Requirements reqs;
    requirements::EnvironmentMatrix matrix;
    std::string ending;
  } cases[] = {
      {"no cell builds",
       testing::Requested({"numpy"}),
       {{"python", {"3.12"}}, {"platform", {"linux:nowhere:1:x86_64", "windows:sparc"}}},
       "no environment in the matrix could be built, so no package was looked up -- check the --environment "
       "values, which must name both a python and a platform axis; see the per-environment messages above"},
      {"unknown and unmatched packages", testing::Requested({"ghost", "hollow", "numpy>=9", "pandas"}),
       testing::TwoPythons(),
       "not in the checkpoint: ghost; in the checkpoint with no resolvable versions: hollow; no version in "
       "the "
       "checkpoint satisfies the request: numpy >=9"},
      {"a conflict", testing::Requested({"a", "b"}), testing::TwoPythons(),
       "every requested package has a usable version on its own, so the cause is a conflict between the "
       "requirements or with a transitive dependency -- see the per-environment messages above"},
  };
  const MemoryIndex index(testing::World());
  // The first case expects the environment ending, so numpy is never probed. In the second, pandas
  // is expected to be usable and is left unnamed, while the others appear in kClauses order. In
  // the third, the two packages are each usable on their own.
  for (const auto& c : cases) {
    auto outcome = resolvePyPIRequirements(context::Context(), c.reqs, c.matrix, index, {}, false);
    EXPECT_THAT(outcome.pins, IsErrorWith(std::string(kStart) + c.ending)) << c.name;
  }

  // Thirty versions without metadata under "many<2" exceed the probe limit, so the only cause
  // named is the unprobed one, with the name and specs described as "many <2".
  auto world = testing::World();
  for (int i = 0; i < 30; ++i) world["many"][fmt::format("1.{}", i)] = Release{};
  MemoryIndex unprobed(world);
  for (int i = 0; i < 30; ++i) unprobed.WithoutMetadata("many", fmt::format("1.{}", i));
  EXPECT_THAT(
      resolvePyPIRequirements(context::Context(), testing::Requested({"many<2"}), testing::TwoPythons(),
                              unprobed, {}, false)
          .pins,
      IsErrorWith(std::string(kStart) +
                  "the checkpoint could not be probed for these packages, so the cause is not established: "
                  "many <2 -- see the per-environment messages above"));
}

}  // namespace
}  // namespace pypiresolution
