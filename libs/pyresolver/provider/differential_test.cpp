// Compares the provider's decisions with pip's, offline: the same releases as
// wheels in a local directory for `pip install --dry-run --report`, and as a
// snapshot file for a PubGrub solve; simple instances where both must pick the
// same releases. Marker decisions with extras against packaging.markers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "core/testing/matchers.hpp"
#include "internal/test_world.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "pyresolver/provider/provider.hpp"
#include "pyresolver/testing/pip.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"

namespace pyresolver::provider {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)
namespace version = pypkg::version;
namespace pep440set = pypkg::pep440set;

// Every case in one world: ranges, Requires-Python, wheel tags, extras,
// markers, pre-releases, a dependency no release of which fits, and a choice
// that only works one version down.
const Projects kWorld = {
    {"a", {{"1.0", {.requires_dist = {"b>=1,<2"}}}}},
    {"b", {{"1.0", {}}, {"1.5", {.wheel_tags = {"cp311-cp311-manylinux_2_17_x86_64"}}}, {"2.0", {}}}},
    {"c", {{"1.0", {}}, {"2.0", {.requires_python = ">=3.12"}}}},
    {"d", {{"1.0", {}}, {"2.0", {.wheel_tags = {"cp311-cp311-win_amd64"}}}}},
    {"e", {{"1.0", {.requires_dist = {"f>=2; extra == 'x'", "g; extra == 'y'"}, .extras = {"x", "y"}}}}},
    {"f", {{"1.0", {}}, {"2.0", {}}, {"3.0", {.requires_python = "<3"}}}},
    {"g", {{"1.0", {}}}},
    {"h", {{"1.0", {.requires_dist = {"g; python_version < '3.8'", "i; sys_platform == 'linux'"}}}}},
    {"i", {{"1.0", {}}, {"2.0b1", {}}}},
    {"j", {{"1.0", {}}, {"2.0", {.requires_dist = {"k>=5"}}}}},
    {"k", {{"1.0", {}}}},
    {"l", {{"1.0", {.requires_dist = {"m<2"}}}, {"2.0", {.requires_dist = {"m>=2", "n<1"}}}}},
    {"m", {{"1.0", {}}, {"2.0", {}}}},
    {"n", {{"1.0", {}}}},
};
const std::vector<std::string> kRoot = {"a", "c", "d", "e[x]", "h", "j", "l"};

TEST(DifferentialPip, SameReleasesAsPip) {
  auto answers = testing::AskPip(kWorld, {kRoot}, "3.11", "manylinux_2_17_x86_64");
  ASSERT_OK(answers);
  ASSERT_EQ(answers->front().error, "");
  const std::map<std::string, std::string>& pip = answers->front().installed;

  // The snapshot file knows every release's wheel tags; a release listed
  // without tags has one wheel for any platform.
  Projects projects = kWorld;
  for (auto& [name, versions] : projects) {
    for (auto& [v, release] : versions) {
      release.tags_captured = true;
      if (release.wheel_tags.empty()) release.wheel_tags = {"py3-none-any"};
    }
  }
  const SnapshotIndex snapshot("provider_pip", ProjectRecords(projects, {.tags_complete = true}));
  Options options = LinuxTarget({});
  for (const std::string& line : kRoot) options.Requirements.push_back(*pypkg::requirement::Parse(line));
  options.WheelTags = WheelTagFilter{LinuxMatcher(), ""};
  Provider provider(context::Context(), snapshot.Index(), options);
  pubgrub::Solver<Package, Set> solver(Package{}, pep440set::Exactly(*version::Parse("0")), provider);
  auto solution = solver.Solve();
  ASSERT_OK(solution);
  std::map<std::string, std::string> ours;
  for (const auto& [package, set] : solution->Selected) {
    if (package.Kind == Package::kProject && package.Extra.empty())
      ours[package.Name] = set.Singleton()->String();
  }
  EXPECT_EQ(ours, pip);
  // The instance exercises what it claims to.
  EXPECT_EQ(pip, (std::map<std::string, std::string>{{"a", "1.0"},
                                                     {"b", "1.5"},
                                                     {"c", "1.0"},
                                                     {"d", "1.0"},
                                                     {"e", "1.0"},
                                                     {"f", "2.0"},
                                                     {"h", "1.0"},
                                                     {"i", "1.0"},
                                                     {"j", "1.0"},
                                                     {"l", "1.0"},
                                                     {"m", "1.0"}}));
}

// Which requirements an extra adds: those whose marker holds with the extra
// and not without it, as packaging.markers evaluates them.
TEST(DifferentialMarkers, ExtraOnlyRequirements) {
  const std::vector<std::string> markers = {
      "extra == 'fast'",
      "extra == 'Fast'",
      "extra == 'fast_io'",
      "extra != 'fast'",
      "extra == 'fast' or os_name == 'posix'",
      "extra == 'fast' and python_version >= '3.12'",
      "extra == 'fast' and python_version < '3.12'",
      "'fast' == extra",
      "extra == 'other'",
      "extra == 'fast' or extra == 'other'",
      "python_version < '3'",
      "(extra == 'fast' or extra == 'x') and sys_platform == 'linux'",
  };
  const nlohmann::json env = {{"os_name", "posix"},
                              {"sys_platform", "linux"},
                              {"platform_machine", "x86_64"},
                              {"platform_python_implementation", "CPython"},
                              {"platform_release", ""},
                              {"platform_system", "Linux"},
                              {"platform_version", ""},
                              {"python_version", "3.11"},
                              {"python_full_version", "3.11.4"},
                              {"implementation_name", "cpython"},
                              {"implementation_version", "3.11.4"}};
  for (const std::string extra : {"fast", "fast-io"}) {
    std::vector<nlohmann::json> questions;
    for (const std::string& m : markers) {
      questions.push_back({{"marker", m}, {"env", env}, {"extra", extra}});
      questions.push_back({{"marker", m}, {"env", env}, {"extra", ""}});
    }
    auto answers = pypkg::difftest::Ask("markers", questions);
    ASSERT_OK(answers);
    std::set<std::string> expected;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < markers.size(); ++i) {
      lines.push_back(fmt::format("dep{} ; {}", i, markers[i]));
      if ((*answers)[2 * i]["result"] == true && (*answers)[2 * i + 1]["result"] == false) {
        expected.insert(fmt::format("dep{}", i));
      }
    }
    const SnapshotIndex snapshot(
        "provider_markers",
        ProjectRecords({{"p", {{"1.0", {.requires_dist = lines, .extras = {"fast", "Fast_IO"}}}}}}));
    Provider provider(context::Context(), snapshot.Index(), LinuxTarget({}));
    auto deps = provider.Dependencies(WithExtra("p", extra), pep440set::Exactly(*version::Parse("1.0")));
    ASSERT_OK(deps);
    std::set<std::string> ours;
    for (const Dependency& d : *deps) {
      if (d.Package.Name != "p") ours.insert(d.Package.Name);
    }
    EXPECT_EQ(ours, expected) << extra;
  }
}

}  // namespace
}  // namespace pyresolver::provider
