#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pyresolver/testing/snapshot_builder.hpp"

// Test and benchmark support: generated PyPI-shaped universes. Projects form
// layers (a project depends only on later ones) with many versions each;
// releases carry version ranges, occasional exact pins, environment markers,
// extras, Requires-Python, platform-specific wheels and yanks. The same shape
// and seed always give the same universe.
namespace pyresolver::testing {

struct UniverseShape {
  std::uint64_t seed = 1;
  int projects = 300;
  int min_versions = 5;
  int max_versions = 40;
  int max_deps = 5;  // per release, before extras
  int reach = 40;    // a project depends on projects at most this far down the layers
  int yank_percent = 6;
  int pin_percent = 3;  // dependencies that pin one release with "=="
  int marker_percent = 15;
  int extra_percent = 30;           // releases that declare extras
  int platform_wheel_percent = 10;  // releases with platform-specific wheels only
};

Projects GenerateUniverse(const UniverseShape& shape);

// `count` root requirement lines over the top layers of a universe, with
// loose ranges and, now and then, an extra or (when asked for) an exact pin.
std::vector<std::string> GenerateRoots(const Projects& universe, std::uint64_t seed, int count,
                                       bool exact_pins = true);

// The project name of index i: "proj-0042".
std::string ProjectName(int i);

}  // namespace pyresolver::testing
