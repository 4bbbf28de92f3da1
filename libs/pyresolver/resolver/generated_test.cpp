// Resolutions of generated PyPI-shaped universes, each result checked from
// the universe's own data rather than through the resolver: every pin meets
// every requirement that applies under the target's markers, runs on the
// target, and is yanked only where an exact pin of the resolution asks for it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/testing/matchers.hpp"
#include "internal/test_target.hpp"
#include "pyresolver/resolver/resolver.hpp"
#include "pyresolver/testing/memory_index.hpp"
#include "pyresolver/testing/snapshot_index.hpp"
#include "pyresolver/testing/universe.hpp"
#include "python-packaging/tags/tags.hpp"

namespace pyresolver::resolver {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)
using pypkg::requirement::Requirement;
namespace version = pypkg::version;

struct Cell {
  std::string label;
  Options options;
  std::string wheel_platform;  // the platform part of the generated wheels that run on it
};

Cell cell(std::string label, pypkg::marker::Environment env, std::string python, pypkg::tags::Target tags,
          std::string wheel_platform) {
  Options o;
  o.Environment = std::move(env);
  o.Environment.PythonFullVersion = python;
  o.Environment.PythonVersion = python;
  o.PythonVersion = *version::Parse(python);
  o.YankExemptTransitivePins = true;
  auto matcher = tags.Compile();
  EXPECT_OK(matcher);
  o.WheelTags = provider::WheelTagFilter{*matcher, label};
  return {std::move(label), std::move(o), std::move(wheel_platform)};
}

std::vector<Cell> cells() {
  return {
      cell("linux-x86_64-3.11",
           {.OsName = "posix",
            .SysPlatform = "linux",
            .PlatformMachine = "x86_64",
            .PlatformPythonImplementation = "CPython",
            .PlatformSystem = "Linux",
            .ImplementationName = "cpython"},
           "3.11",
           {.Implementation = "cp",
            .PyMajor = 3,
            .PyMinor = 11,
            .OS = "linux",
            .Arch = "x86_64",
            .Libc = "glibc",
            .LibcMajor = 2,
            .LibcMinor = 17},
           "manylinux_2_17_x86_64"),
      cell("windows-amd64-3.10",
           {.OsName = "nt",
            .SysPlatform = "win32",
            .PlatformMachine = "AMD64",
            .PlatformPythonImplementation = "CPython",
            .PlatformSystem = "Windows",
            .ImplementationName = "cpython"},
           "3.10", {.Implementation = "cp", .PyMajor = 3, .PyMinor = 10, .OS = "windows", .Arch = "amd64"},
           "win_amd64"),
      cell("macos-arm64-3.12",
           {.OsName = "posix",
            .SysPlatform = "darwin",
            .PlatformMachine = "arm64",
            .PlatformPythonImplementation = "CPython",
            .PlatformSystem = "Darwin",
            .ImplementationName = "cpython"},
           "3.12",
           {.Implementation = "cp",
            .PyMajor = 3,
            .PyMinor = 12,
            .OS = "macos",
            .Arch = "arm64",
            .MacMajor = 12},
           "macosx_11_0_arm64"),
  };
}

// An "==" clause (not a prefix match) or, at the root, "===", that accepts v.
bool pinsExactly(const Requirement& r, const version::Version& v, bool root) {
  for (const auto& group : r.Specifiers.groups()) {
    for (const version::Specifier& clause : group) {
      const bool exact = (clause.Operator() == "==" && !clause.Version().ends_with(".*")) ||
                         (root && clause.Operator() == "===");
      if (exact && clause.Check(v)) return true;
    }
  }
  return false;
}

// What is wrong with a resolution of `roots` for the cell; empty when nothing.
std::vector<std::string> problems(const testing::Projects& universe, const std::vector<Requirement>& roots,
                                  const Cell& c, const Resolution& r) {
  std::vector<std::string> out;
  const pypkg::marker::Environment& env = c.options.Environment;
  const auto extrasOf = [&](const std::string& name) {
    const auto it = r.Extras.find(name);
    return it == r.Extras.end() ? std::vector<std::string>() : it->second;
  };
  // The requirement is met; a declared extra it asks for is in use.
  const auto meets = [&](const Requirement& req, const std::string& who) {
    const auto pinned = r.Pinned.find(req.Name);
    if (pinned == r.Pinned.end()) return out.push_back(who + " needs " + req.String() + ": not pinned");
    if (!req.Specifiers.Check(pinned->second)) {
      out.push_back(who + " needs " + req.String() + ", pinned " + pinned->second.String());
    }
    const testing::Release& release = universe.at(req.Name).at(pinned->second.String());
    const std::vector<std::string> in_use = extrasOf(req.Name);
    for (const std::string& e : req.Extras) {
      const bool declared =
          std::find(release.extras.begin(), release.extras.end(), e) != release.extras.end();
      if (declared && std::find(in_use.begin(), in_use.end(), e) == in_use.end()) {
        out.push_back(who + " needs " + req.Name + "[" + e + "], not in use");
      }
    }
  };
  // Every requirement of every pinned release that applies, with each extra in use.
  std::vector<std::pair<std::string, Requirement>> applying;
  for (const Requirement& root : roots) {
    if (root.Marker.Evaluate(env, {})) applying.emplace_back("root", root);
  }
  for (const auto& [name, v] : r.Pinned) {
    const testing::Release& release = universe.at(name).at(v.String());
    const std::string who = name + " " + v.String();
    if (!release.requires_python.empty() &&
        !pypkg::version::NewSpecifiers(release.requires_python)->Check(c.options.PythonVersion)) {
      out.push_back(who + " requires Python " + release.requires_python);
    }
    if (std::none_of(release.wheel_tags.begin(), release.wheel_tags.end(), [&](const std::string& tag) {
          return tag.ends_with("-any") || tag.ends_with("-" + c.wheel_platform);
        })) {
      out.push_back(who + " has no wheel for the cell");
    }
    std::vector<std::vector<std::string>> extra_sets{{}};
    for (const std::string& e : extrasOf(name)) extra_sets.push_back({e});
    for (const std::string& line : release.requires_dist) {
      const Requirement req = *pypkg::requirement::Parse(line);
      for (const auto& extras : extra_sets) {
        if (req.Marker.Evaluate(env, extras)) {
          applying.emplace_back(who, req);
          break;
        }
      }
    }
  }
  for (const auto& [who, req] : applying) meets(req, who);

  std::set<std::string> yanked_in_use;
  for (const auto& [name, v] : r.Pinned) {
    if (!universe.at(name).at(v.String()).yanked) continue;
    yanked_in_use.insert(name + " " + v.String());
    const bool justified = std::any_of(applying.begin(), applying.end(), [&](const auto& a) {
      return a.second.Name == name && pinsExactly(a.second, v, a.first == "root");
    });
    if (!justified) out.push_back(name + " " + v.String() + " is yanked and no exact pin asks for it");
  }
  std::set<std::string> reported;
  for (const YankedPin& p : r.YankedPins) reported.insert(p.Package + " " + p.Version.String());
  if (reported != yanked_in_use) out.push_back("YankedPins differ from the yanked releases in use");
  std::vector<std::string> order = r.Order;
  std::sort(order.begin(), order.end());
  std::vector<std::string> names;
  for (const auto& [name, v] : r.Pinned) names.push_back(name);
  if (order != names) out.push_back("Order is not the pinned names once each");
  return out;
}

TEST(GeneratedUniverses, EveryResolutionHoldsUp) {
  int resolved = 0;
  int failed = 0;
  std::size_t yanked_pins = 0;
  for (const std::uint64_t seed : {11u, 12u}) {
    const testing::Projects universe = testing::GenerateUniverse(
        {.seed = seed, .projects = 200, .min_versions = 5, .max_versions = 30, .reach = 25});
    const testing::SnapshotIndex snapshot(
        fmt::format("generated_{}", seed),
        testing::ProjectRecords(universe, {.tags_complete = true, .yanks_captured = true}));
    for (const int size : {4, 20}) {
      std::vector<Requirement> roots;
      for (const std::string& line : testing::GenerateRoots(universe, seed * 100 + size, size)) {
        roots.push_back(*pypkg::requirement::Parse(line));
      }
      for (const Cell& c : cells()) {
        const std::string label = fmt::format("seed {} roots {} {}", seed, size, c.label);
        auto r = Resolve(context::Context(), roots, snapshot.Index(), c.options);
        if (!r) {
          // Only a proof may end a resolution of a well-formed universe.
          EXPECT_NE(AsResolutionError(r.error()), nullptr) << label << ": " << r.error().message();
          ++failed;
          continue;
        }
        ++resolved;
        yanked_pins += r->YankedPins.size();
        EXPECT_THAT(problems(universe, roots, c, *r), ::testing::IsEmpty()) << label;
      }
    }
  }
  // The universes are meant to be mostly resolvable.
  EXPECT_GT(resolved, 2 * failed) << resolved << " resolved, " << failed << " failed";
  EXPECT_GT(yanked_pins, 0u) << "no resolution used a yanked release, so the yank checks checked nothing";
}

// A small universe drawn from `seed`: five projects of one to three releases,
// some yanked, each requiring up to two others with a range or an exact pin.
struct SmallUniverse {
  testing::Projects projects;
  std::vector<std::string> roots;
};

SmallUniverse smallUniverse(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const auto draw = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  const std::vector<std::string> versions = {"1.0", "2.0", "3.0"};
  std::map<std::string, std::vector<std::string>> published;
  for (const std::string& name : names) {
    for (const std::string& v : versions) {
      if (draw(3) != 0) published[name].push_back(v);
    }
    if (published[name].empty()) published[name].push_back(versions[draw(3)]);
  }
  const auto requirement = [&](const std::string& name) {
    switch (draw(4)) {
      case 0: return name + ">=2.0";
      case 1: return name + "<3.0";
      case 2: return name + "==" + published[name][draw(published[name].size())];
      default: return name;
    }
  };
  SmallUniverse out;
  for (const auto& [name, releases] : published) {
    for (const std::string& v : releases) {
      testing::Release& release = out.projects[name][v];
      release.yanked = draw(3) == 0;
      for (std::size_t deps = draw(3); deps > 0; --deps) {
        const std::string& other = names[draw(names.size())];
        if (other != name) release.requires_dist.push_back(requirement(other));
      }
    }
  }
  out.roots = {requirement(names[draw(2)]), requirement(names[2 + draw(3)])};
  return out;
}

// Whether `pinned` (name to version text) is a solution of the universe in
// which every yanked release is asked for by an exact pin of the root or of a
// release that the root requires through a chain of such releases.
bool justifiedSolution(const testing::Projects& universe, const std::vector<Requirement>& roots,
                       const std::map<std::string, std::string>& pinned) {
  const auto release = [&](const std::string& name) -> const testing::Release& {
    return universe.at(name).at(pinned.at(name));
  };
  const auto requirements = [&](const std::string& name) {
    std::vector<Requirement> out;
    for (const std::string& line : release(name).requires_dist)
      out.push_back(*pypkg::requirement::Parse(line));
    return out;
  };
  const auto meets = [&](const Requirement& r) {
    const auto at = pinned.find(r.Name);
    return at != pinned.end() && r.Specifiers.Check(*version::Parse(at->second));
  };
  if (!std::all_of(roots.begin(), roots.end(), meets)) return false;
  for (const auto& [name, v] : pinned) {
    const std::vector<Requirement> own = requirements(name);
    if (!std::all_of(own.begin(), own.end(), meets)) return false;
  }
  // Walk from the root: a release enters when a reached one requires it and,
  // if it is yanked, a reached one pins it exactly.
  std::set<std::string> reached;
  // The requirements of the root and of every reached release, and whether they are the root's.
  std::vector<std::pair<std::vector<Requirement>, bool>> everything = {{roots, true}};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [name, v] : pinned) {
      if (reached.contains(name)) continue;
      const version::Version ver = *version::Parse(v);
      bool required = false;
      bool pinned_exactly = false;
      for (const auto& [reqs, root] : everything) {
        for (const Requirement& r : reqs) {
          if (r.Name != name) continue;
          required = required || r.Specifiers.Check(ver);
          pinned_exactly = pinned_exactly || pinsExactly(r, ver, root);
        }
      }
      if (!required || (release(name).yanked && !pinned_exactly)) continue;
      reached.insert(name);
      everything.emplace_back(requirements(name), false);
      grew = true;
    }
  }
  return reached.size() == pinned.size();
}

// Every assignment of one release or none to each project, until one is a
// justified solution.
bool solvable(const testing::Projects& universe, const std::vector<Requirement>& roots) {
  std::vector<std::pair<std::string, std::vector<std::string>>> choices;
  for (const auto& [name, releases] : universe) {
    std::vector<std::string> options = {""};
    for (const auto& [v, release] : releases) options.push_back(v);
    choices.emplace_back(name, std::move(options));
  }
  std::vector<std::size_t> at(choices.size(), 0);
  while (true) {
    std::map<std::string, std::string> pinned;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (!choices[i].second[at[i]].empty()) pinned[choices[i].first] = choices[i].second[at[i]];
    }
    if (justifiedSolution(universe, roots, pinned)) return true;
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == choices[i].second.size()) at[i++] = 0;
    if (i == at.size()) return false;
  }
}

// Whatever the order of the root requirements, a resolution is found exactly
// when a justified solution exists, checked against every assignment.
TEST(SmallUniverses, ResolveExactlyWhenAJustifiedSolutionExists) {
  int solvable_count = 0;
  for (std::uint64_t seed = 1; seed <= 600; ++seed) {
    const SmallUniverse u = smallUniverse(seed);
    testing::MemoryIndex index(u.projects, {.yanks_captured = true});
    std::vector<Requirement> roots;
    for (const std::string& line : u.roots) roots.push_back(*pypkg::requirement::Parse(line));
    const bool expected = solvable(u.projects, roots);
    solvable_count += expected ? 1 : 0;
    for (const bool reversed : {false, true}) {
      std::vector<Requirement> ordered = roots;
      if (reversed) std::reverse(ordered.begin(), ordered.end());
      std::vector<std::string> lines;
      for (const Requirement& root : ordered) lines.push_back(root.String());
      const std::string label = fmt::format("seed {} roots {}", seed, fmt::join(lines, ", "));
      auto r = Resolve(context::Context(), ordered, index, LinuxTarget(true));
      ASSERT_EQ(r.has_value(), expected) << label << (r ? "" : ": " + r.error().message());
      if (!r) continue;
      std::map<std::string, std::string> pinned;
      for (const auto& [name, v] : r->Pinned) pinned[name] = v.String();
      EXPECT_TRUE(justifiedSolution(u.projects, roots, pinned)) << label;
    }
  }
  // Both outcomes are common enough for the comparison to mean something.
  EXPECT_GT(solvable_count, 150);
  EXPECT_LT(solvable_count, 550);
}

}  // namespace
}  // namespace pyresolver::resolver
