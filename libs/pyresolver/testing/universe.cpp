/*
 * Generates deterministic PyPI-shaped universes from a seed. A splitmix64 stream first draws every
 * project's version list, then each project's targets, requirement lines, extras, Requires-Python,
 * wheels and yank flag. GenerateRoots draws root lines over the lowest indices. Every value
 * depends on the exact order and number of draws, so adding or reordering a draw changes later
 * output for the same seed.
 */
#include "pyresolver/testing/universe.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace pyresolver::testing {
namespace {

// splitmix64: the same numbers for the same seed on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); 0 when n is 0.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // A p of 0 never holds and a p of 100 always does, but either way one draw is consumed.
  bool Percent(int p) { return Below(100) < p; }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 6> kMarkers = {
    "python_version < '3.10'",  "sys_platform == 'win32'", "platform_machine == 'aarch64'",
    "python_version >= '3.12'", "os_name == 'nt'",         "sys_platform != 'darwin'",
};
constexpr std::array<std::string_view, 3> kPlatformWheels = {
    "py3-none-win_amd64", "py3-none-manylinux_2_17_x86_64", "py3-none-macosx_11_0_arm64"};

// Versions start at 0.1.0 and strictly ascend: a draw of 0 bumps the major, 1 to 3 the minor and 4
// to 9 the patch, so 0.1.0 may be followed by 0.1.1 and then 0.2.0.
std::vector<std::string> versionTexts(Random& rnd, int n) {
  std::vector<std::string> out;
  int major = 0, minor = 1, patch = 0;
  for (int i = 0; i < n; ++i) {
    out.push_back(fmt::format("{}.{}.{}", major, minor, patch));
    const int step = rnd.Below(10);
    if (step == 0) {
      ++major, minor = 0, patch = 0;
    } else if (step < 4) {
      ++minor, patch = 0;
    } else {
      ++patch;
    }
  }
  return out;
}

// The two leading segments, for "~=".
std::string majorMinor(const std::string& v) {
  // "1.4.2" gives "1.4", so "~=1.4" allows 1.4 and later releases below 2.
  return v.substr(0, v.rfind('.'));
}

// One specifier on a project with these versions (ascending).
std::string specifier(Random& rnd, const std::vector<std::string>& vs, int pin_percent) {
  const int n = static_cast<int>(vs.size());
  if (rnd.Percent(pin_percent)) return "==" + vs[rnd.Below(n)];
  const int r = rnd.Below(100);
  // With a single version there is no room for a range, so half the time there is no constraint
  // and half the time a lower bound on that version.
  if (n < 2) return r < 50 ? "" : ">=" + vs[0];
  if (r < 30) return "";
  if (r < 60) return ">=" + vs[rnd.Below(n / 2 + 1)];
  if (r < 75) {
    // The upper index lies between lo+1 and n-1, so the range is never empty; with five versions
    // lo is 0 to 2, and a lo of 2 gives an upper bound of the fourth or fifth version.
    const int lo = rnd.Below(std::min(n / 2 + 1, n - 1));
    return ">=" + vs[lo] + ",<" + vs[lo + 1 + rnd.Below(n - lo - 1)];
  }
  if (r < 85) return "~=" + majorMinor(vs[rnd.Below(n)]);
  // The bound is capped at the last version and lies above the lower half; with five versions it
  // is the fourth or fifth.
  if (r < 95) return "<" + vs[std::min(n - 1, n / 2 + rnd.Below(n - n / 2) + 1)];
  return "!=" + vs[rnd.Below(n)];
}

}  // namespace

std::string ProjectName(int i) {
  // Zero padding keeps the map's name order equal to index order for up to 9999 projects.
  return fmt::format("proj-{:04d}", i);
}

Projects GenerateUniverse(const UniverseShape& shape) {
  Random rnd(shape.seed);
  std::vector<std::vector<std::string>> versions(shape.projects);
  for (auto& vs : versions) {
    vs = versionTexts(rnd, shape.min_versions + rnd.Below(shape.max_versions - shape.min_versions + 1));
  }
  Projects out;
  for (int i = 0; i < shape.projects; ++i) {
    // Each project keeps its dependencies across its releases, with bounds that vary.
    std::vector<int> targets;
    // Targets lie only after this project and within reach, so dependencies never form a cycle,
    // and the last project has none.
    const int later = std::min(shape.reach, shape.projects - i - 1);
    for (int k = rnd.Below(shape.max_deps + 1); k > 0 && later > 0; --k) {
      const int t = i + 1 + rnd.Below(later);
      // Repeated draws are dropped, so a project has at most max_deps targets.
      if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
    }
    std::vector<int> extra_targets;
    for (int k = 1 + rnd.Below(2); k > 0 && later > 0; --k) extra_targets.push_back(i + 1 + rnd.Below(later));
    const int n = static_cast<int>(versions[i].size());
    for (int vi = 0; vi < n; ++vi) {
      Release release;
      for (const int t : targets) {
        std::string line = ProjectName(t) + (rnd.Percent(8) ? "[test]" : "");
        line += specifier(rnd, versions[t], shape.pin_percent);
        if (rnd.Percent(shape.marker_percent))
          line += fmt::format("; {}", kMarkers[rnd.Below(kMarkers.size())]);
        release.requires_dist.push_back(std::move(line));
      }
      if (rnd.Percent(shape.extra_percent) && !extra_targets.empty()) {
        release.extras = {"test", "docs"};
        for (const int t : extra_targets) {
          release.requires_dist.push_back(ProjectName(t) + specifier(rnd, versions[t], 0) +
                                          "; extra == 'test'");
        }
        release.requires_dist.push_back(ProjectName(extra_targets.front()) +
                                        "; extra == 'docs' and python_version >= '3.10'");
      }
      // With ten versions, only indices 8 and 9 may require >=3.10, and only 0 and 1 may require
      // <3.12.
      if (vi > n * 7 / 10 && rnd.Below(3) == 0) release.requires_python = ">=3.10";
      if (vi < n / 5 && rnd.Below(4) == 0) release.requires_python = "<3.12";
      release.tags_captured = true;
      if (rnd.Percent(shape.platform_wheel_percent)) {
        for (const std::string_view tag : kPlatformWheels) {
          if (rnd.Below(2) == 0) release.wheel_tags.emplace_back(tag);
        }
      }
      // A release left with no platform wheel, by either draw, gets a universal wheel instead.
      if (release.wheel_tags.empty()) release.wheel_tags = {"py3-none-any"};
      release.yanked = rnd.Percent(shape.yank_percent);
      out[ProjectName(i)][versions[i][vi]] = std::move(release);
    }
  }
  return out;
}

std::vector<std::string> GenerateRoots(const Projects& universe, std::uint64_t seed, int count,
                                       bool exact_pins) {
  Random rnd(seed);
  const int n = static_cast<int>(universe.size());
  // With 300 projects and 10 roots, top is max(30, 60) = 60; distinct picks stop at min(count,
  // top), so the loop always ends.
  const int top = std::min(n, std::max(count * 3, n / 5));
  std::vector<std::string> out;
  std::vector<int> taken;
  while (static_cast<int>(out.size()) < std::min(count, top)) {
    const int i = rnd.Below(top);
    if (std::find(taken.begin(), taken.end(), i) != taken.end()) continue;
    taken.push_back(i);
    const std::string name = ProjectName(i);
    std::vector<std::string> vs;
    for (const auto& [v, release] : universe.at(name)) vs.push_back(v);
    std::string line = name + (rnd.Percent(10) ? "[test]" : "");
    // Percent(0) still draws, so exact_pins changes only whether a pin can appear, not the draws
    // that follow.
    if (rnd.Percent(exact_pins ? 5 : 0)) {
      line += "==" + vs[rnd.Below(static_cast<int>(vs.size()))];
    } else if (rnd.Percent(40)) {
      line += ">=" + vs[rnd.Below(static_cast<int>(vs.size()))];
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace pyresolver::testing
