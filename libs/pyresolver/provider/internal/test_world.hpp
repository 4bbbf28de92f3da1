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

namespace pyresolver::provider {

using testing::ProjectRecords;
using testing::Projects;
using testing::SnapshotIndex;
using testing::WorldOptions;

// CPython 3.11.4 on x86_64 Linux, with the root requirements.
inline Options LinuxTarget(std::initializer_list<std::string_view> root) {
  Options o;
  o.Environment = {.OsName = "posix",
                   .SysPlatform = "linux",
                   .PlatformMachine = "x86_64",
                   .PlatformPythonImplementation = "CPython",
                   .PlatformSystem = "Linux",
                   .PythonVersion = "3.11",
                   .PythonFullVersion = "3.11.4",
                   .ImplementationName = "cpython",
                   .ImplementationVersion = "3.11.4"};
  o.PythonVersion = *pypkg::version::Parse("3.11.4");
  for (const std::string_view line : root) {
    auto r = pypkg::requirement::Parse(line);
    EXPECT_OK(r);
    if (r) o.Requirements.push_back(*std::move(r));
  }
  return o;
}

// The wheel tags that target runs, glibc 2.17 and later.
inline std::shared_ptr<const pypkg::tags::Matcher> LinuxMatcher() {
  auto matcher = pypkg::tags::Target{.Implementation = "cp",
                                     .PyMajor = 3,
                                     .PyMinor = 11,
                                     .OS = "linux",
                                     .Arch = "x86_64",
                                     .Libc = "glibc",
                                     .LibcMajor = 2,
                                     .LibcMinor = 17}
                     .Compile();
  EXPECT_OK(matcher);
  return matcher ? *matcher : nullptr;
}

}  // namespace pyresolver::provider
