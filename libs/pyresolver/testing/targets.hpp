#pragma once

// Test support: the Linux CPython 3.11 target the resolution tests share.
// Include from tests only (it reports through GoogleTest).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core/testing/matchers.hpp"
#include "python-packaging/marker/marker.hpp"
#include "python-packaging/tags/tags.hpp"

namespace pyresolver::testing {

// The marker environment of CPython 3.11.4 on x86_64 Linux.
inline pypkg::marker::Environment LinuxEnvironment() {
  return {.OsName = "posix",
          .SysPlatform = "linux",
          .PlatformMachine = "x86_64",
          .PlatformPythonImplementation = "CPython",
          .PlatformSystem = "Linux",
          .PythonVersion = "3.11",
          .PythonFullVersion = "3.11.4",
          .ImplementationName = "cpython",
          .ImplementationVersion = "3.11.4"};
}

// The wheel tags that target runs (or the same on another architecture),
// glibc 2.17 and later.
inline std::shared_ptr<const pypkg::tags::Matcher> LinuxMatcher(std::string arch = "x86_64") {
  auto matcher = pypkg::tags::Target{.Implementation = "cp",
                                     .PyMajor = 3,
                                     .PyMinor = 11,
                                     .OS = "linux",
                                     .Arch = std::move(arch),
                                     .Libc = "glibc",
                                     .LibcMajor = 2,
                                     .LibcMinor = 17}
                     .Compile();
  EXPECT_OK(matcher);
  return matcher ? *matcher : nullptr;
}

}  // namespace pyresolver::testing
