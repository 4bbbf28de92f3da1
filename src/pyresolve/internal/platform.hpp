#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "python-packaging/tags/tags.hpp"

// The texts of one target cell: a Python "major.minor" and a platform of the forms
// linux:<distro>:<release>:<arch>, linux:<glibc|musl><major>.<minor>:<arch>,
// macos:<major>:<arch> and windows:<arch>, where <arch> is "x86_64" or "arm64".
namespace pyresolve {

struct PythonMinor {
  int64_t major = 0;
  int64_t minor = 0;
};

// "3.12": exactly two dot-separated decimal integers, neither below zero.
core::Result<PythonMinor> parsePythonMinorVersion(std::string_view text);

// The tag target of a platform text: OS, arch in the tag model's spelling and,
// for Linux the C library, for macOS the major version. The Python fields stay
// at their defaults.
core::Result<pypkg::tags::Target> platformTarget(std::string_view platform);

}  // namespace pyresolve
