#pragma once

// Test support: a small PyPI world in memory and requirements built from lines.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/testing/matchers.hpp"
#include "pyresolver/testing/memory_index.hpp"
#include "python-packaging/marker/marker.hpp"
#include "requirements/environment.hpp"
#include "requirements/requirements.hpp"

namespace pypiresolution::testing {

using pyresolver::testing::MemoryIndex;
using pyresolver::testing::Projects;
using pyresolver::testing::Release;

// numpy 2.0.0 and newpy need Python 3.12; a and b pin different versions of c;
// ghost is unknown and hollow has no versions.
inline Projects World() {
  return {{"numpy", {{"1.26.4", Release{}}, {"2.0.0", Release{.requires_python = ">=3.12"}}}},
          {"pandas", {{"2.2.0", Release{.requires_dist = {"numpy>=1.26"}}}}},
          {"a", {{"1.0", Release{.requires_dist = {"c==1.0"}}}}},
          {"b", {{"1.0", Release{.requires_dist = {"c==2.0"}}}}},
          {"c", {{"1.0", Release{}}, {"2.0", Release{}}}},
          {"newpy", {{"1.0", Release{.requires_python = ">=3.12"}}}},
          {"hollow", {}}};
}

// Python 3.11 and 3.12 on x86_64 Linux.
inline requirements::EnvironmentMatrix TwoPythons() {
  return {{"python", {"3.11", "3.12"}}, {"platform", {"linux:glibc2.17:x86_64"}}};
}

// One requested package per item: a name, optionally followed by a specifier
// text and, after ";", a marker that makes it a package with one marked line.
inline requirements::Requirements Requested(std::initializer_list<std::string_view> items) {
  requirements::Requirements reqs;
  for (std::string_view item : items) {
    auto semicolon = item.find(';');
    auto head = item.substr(0, semicolon);
    auto split = head.find_first_of("=<>~!");
    requirements::Requirement req{
        .Name = std::string(head.substr(0, split)),
        .Specs = split == std::string_view::npos ? "" : std::string(head.substr(split))};
    if (semicolon != std::string_view::npos) {
      auto marker = pypkg::marker::Parse(item.substr(semicolon + 1));
      EXPECT_OK(marker);
      req.RootLines.push_back(
          {.Specs = req.Specs, .Extras = {}, .Marker = marker ? *marker : pypkg::marker::Marker()});
    }
    reqs.emplace(req.Name, std::move(req));
  }
  return reqs;
}

}  // namespace pypiresolution::testing
