// Resolutions of generated PyPI-shaped universes, each result checked from
// the universe's own data rather than through the resolver: every pin meets
// every requirement that applies under the target's markers, runs on the
// target, and is yanked only where an exact pin of the resolution asks for it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/testing/matchers.hpp"
#include "internal/test_target.hpp"
#include "pyresolver/resolver/resolver.hpp"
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

}  // namespace
}  // namespace pyresolver::resolver
