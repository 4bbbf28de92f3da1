#pragma once

#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "python-packaging/marker/marker.hpp"
#include "python-packaging/tags/tags.hpp"
#include "python-packaging/version/version.hpp"

// One target cell of a PyPI run (a Python "major.minor" and a platform text such
// as "linux:glibc2.17:x86_64", "linux:debian:12:arm64", "macos:14:arm64" or
// "windows:x86_64") as a CPython of that version on that platform: the marker
// environment and Python version that resolution evaluates requirements
// against, and the wheel tags it accepts.
namespace pyresolve {

struct TargetEnvironment {
  // The eleven marker variables; platform_release and platform_version are empty,
  // python_full_version is the Python text as written ("3.12").
  pypkg::marker::Environment Environment{};
  // The Python text, against which Requires-Python is tested.
  pypkg::version::Version PythonVersion{};
};

// Whether a Python text, or a platform text, can be part of a cell, read on
// its own. Errors begin "pyresolve: ".
core::Status CheckPython(std::string_view python);
core::Status CheckPlatform(std::string_view platform);

// The marker environment and Python version of a cell. Errors begin "pyresolve: ".
core::Result<TargetEnvironment> BuildTarget(std::string_view python, std::string_view platform);

// The ranked wheel tags that a CPython of the cell accepts. Errors begin "pyresolve: ".
core::Result<std::shared_ptr<const pypkg::tags::Matcher>> BuildTagMatcher(std::string_view python,
                                                                          std::string_view platform);

}  // namespace pyresolve
