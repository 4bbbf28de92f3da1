// Compares the resolver's handling of yanked releases with pip's (PEP 592),
// offline: the same releases as wheels behind a local simple index whose
// yanked files carry data-yanked, and as a snapshot file with yanks captured.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/testing/matchers.hpp"
#include "internal/test_target.hpp"
#include "pyresolver/resolver/resolver.hpp"
#include "pyresolver/testing/pip.hpp"
#include "pyresolver/testing/snapshot_index.hpp"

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

  auto pip = testing::AskPip(projects, roots, "3.11", "manylinux_2_17_x86_64");
  ASSERT_OK(pip);

  const testing::SnapshotIndex snapshot("resolver_pip",
                                        testing::ProjectRecords(projects, {.yanks_captured = true}));
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::string label = fmt::format("{}", fmt::join(roots[i], " "));
    ASSERT_EQ((*pip)[i].error, "") << label;
    std::vector<pypkg::requirement::Requirement> root;
    for (const std::string& line : roots[i]) root.push_back(*pypkg::requirement::Parse(line));
    auto ours = Resolve(context::Context(), root, snapshot.Index(), LinuxTarget(true));
    ASSERT_OK(ours) << label;
    std::map<std::string, std::string> pinned;
    for (const auto& [name, v] : ours->Pinned) pinned[name] = v.String();
    EXPECT_EQ(pinned, (*pip)[i].installed) << label;
  }
}

// Local variants beside a release ("1.0" and "1.0+cpu"): where the variant is
// excluded or cannot be used, both take the plain release.
TEST(DifferentialPip, LocalVariantsBesideARelease) {
  const testing::Projects projects = {
      {"l", {{"1.0", {}}, {"1.0+cpu", {}}}},
      {"p", {{"1.0", {}}, {"1.0+cpu", {.requires_python = ">=3.12"}}}},
      {"n", {{"1.0", {}}, {"1.0+x", {.requires_dist = {"missing"}}}}},
      {"e",
       {{"1.0", {.requires_dist = {"f; extra == 'feat'"}, .extras = {"feat"}}},
        {"1.0+cpu", {.requires_dist = {"missing; extra == 'feat'"}, .extras = {"feat"}}}}},
      {"u", {{"1.0", {.requires_dist = {"f; extra == 'feat'"}, .extras = {"feat"}}}, {"1.0+cpu", {}}}},
      {"f", {{"1.0", {}}}},
      {"m", {{"1.0", {.requires_dist = {"l!=1.0+cpu"}}}}},
  };
  const std::vector<std::vector<std::string>> roots = {
      {"l!=1.0+cpu"}, {"p"}, {"n"}, {"e[feat]"}, {"u[feat]"}, {"m"}, {"l===1.0"}, {"l"}, {"l==1.0"},
  };

  auto pip = testing::AskPip(projects, roots, "3.11", "manylinux_2_17_x86_64");
  ASSERT_OK(pip);

  const testing::SnapshotIndex snapshot("resolver_pip_locals", testing::ProjectRecords(projects));
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::string label = fmt::format("{}", fmt::join(roots[i], " "));
    ASSERT_EQ((*pip)[i].error, "") << label;
    std::vector<pypkg::requirement::Requirement> root;
    for (const std::string& line : roots[i]) root.push_back(*pypkg::requirement::Parse(line));
    auto ours = Resolve(context::Context(), root, snapshot.Index(), LinuxTarget());
    EXPECT_OK(ours) << label;
    if (!ours) continue;
    std::map<std::string, std::string> pinned;
    for (const auto& [name, v] : ours->Pinned) pinned[name] = v.String();
    EXPECT_EQ(pinned, (*pip)[i].installed) << label;
  }
}

}  // namespace
}  // namespace pyresolver::resolver
