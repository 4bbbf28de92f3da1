// Compares the resolver's handling of yanked releases with pip's (PEP 592),
// offline: the same releases as wheels behind a local simple index whose
// yanked files carry data-yanked, and as a snapshot file with yanks captured.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/testing/matchers.hpp"
#include "internal/test_target.hpp"
#include "pyresolver/resolver/resolver.hpp"
#include "pyresolver/testing/snapshot_index.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"

namespace pyresolver::resolver {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)

TEST(DifferentialPip, ExactPinsOfYankedReleases) {
  const testing::Projects projects = {
      {"p", {{"1.0", {}}, {"2.0", {.yanked = true}}, {"3.0", {.yanked = true}}}},
      {"q", {{"1.0", {.requires_dist = {"p==3.0"}}}}},
      {"r", {{"1.0", {.requires_dist = {"p<=2.0"}}}}},
  };
  // Where an exact pin names a yanked release both use it; elsewhere both pass over it.
  const std::vector<std::vector<std::string>> roots = {
      {"p==2.0"}, {"p===2.0"}, {"p==1.0"}, {"p>=1"}, {"p<=2.0"}, {"q"}, {"r"}, {"p==2.0", "r"},
  };

  nlohmann::json world = nlohmann::json::object();
  for (const auto& [name, versions] : projects) {
    for (const auto& [v, release] : versions) {
      world[name][v] = {{"requires_dist", release.requires_dist}, {"yanked", release.yanked}};
    }
  }
  const nlohmann::json question = {{"projects", world},
                                   {"roots", roots},
                                   {"python_version", "3.11"},
                                   {"platform", "manylinux_2_17_x86_64"}};
  const std::vector<std::string> args = {ZELV_MODULE_SOURCE_DIR "/../testing/pip_world.py"};
  auto answer = pypkg::difftest::RunPython(args, question.dump());
  ASSERT_OK(answer);
  const nlohmann::json results = nlohmann::json::parse(*answer)["results"];
  ASSERT_EQ(results.size(), roots.size());

  const testing::SnapshotIndex snapshot("resolver_pip",
                                        testing::ProjectRecords(projects, {.yanks_captured = true}));
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::string label = fmt::format("{}", fmt::join(roots[i], " "));
    ASSERT_FALSE(results[i].contains("error")) << label << ": " << results[i]["error"];
    std::vector<pypkg::requirement::Requirement> root;
    for (const std::string& line : roots[i]) root.push_back(*pypkg::requirement::Parse(line));
    auto ours = Resolve(context::Context(), root, snapshot.Index(), LinuxTarget(true));
    ASSERT_OK(ours) << label;
    std::map<std::string, std::string> pinned;
    for (const auto& [name, v] : ours->Pinned) pinned[name] = v.String();
    const auto pip = results[i].get<std::map<std::string, std::string>>();
    EXPECT_EQ(pinned, pip) << label;
  }
}

}  // namespace
}  // namespace pyresolver::resolver
