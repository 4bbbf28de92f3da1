#pragma once

// Test support for the resolver's tests: one Linux CPython 3.11 target and
// requirement lists.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/testing/matchers.hpp"
#include "pyresolver/resolver/resolver.hpp"
#include "pyresolver/testing/targets.hpp"
#include "python-packaging/requirement/requirement.hpp"

namespace pyresolver::resolver {

// CPython 3.11.4 on x86_64 Linux.
inline Options LinuxTarget(bool transitive_pins = false) {
  Options o;
  o.Environment = testing::LinuxEnvironment();
  o.PythonVersion = *pypkg::version::Parse("3.11.4");
  o.YankExemptTransitivePins = transitive_pins;
  return o;
}

inline std::vector<pypkg::requirement::Requirement> Requirements(
    std::initializer_list<std::string_view> lines) {
  std::vector<pypkg::requirement::Requirement> out;
  for (const std::string_view line : lines) {
    auto r = pypkg::requirement::Parse(line);
    EXPECT_OK(r);
    if (r) out.push_back(*std::move(r));
  }
  return out;
}

}  // namespace pyresolver::resolver
