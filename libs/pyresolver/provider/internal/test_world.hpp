#pragma once

// Test support for the provider's tests: snapshot files behind an RSF index,
// and one Linux CPython 3.11 target.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/testing/matchers.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "pyresolver/provider/provider.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"
#include "pyresolver/testing/snapshot_index.hpp"
#include "pyresolver/testing/targets.hpp"

namespace pyresolver::provider {

using testing::ProjectRecords;
using testing::Projects;
using testing::SnapshotIndex;
using testing::WorldOptions;

using testing::LinuxMatcher;

// CPython 3.11.4 on x86_64 Linux, with the root requirements.
inline Options LinuxTarget(std::initializer_list<std::string_view> root) {
  Options o;
  o.Environment = testing::LinuxEnvironment();
  o.PythonVersion = *pypkg::version::Parse("3.11.4");
  for (const std::string_view line : root) {
    auto r = pypkg::requirement::Parse(line);
    EXPECT_OK(r);
    if (r) o.Requirements.push_back(*std::move(r));
  }
  return o;
}

}  // namespace pyresolver::provider
