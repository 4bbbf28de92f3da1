#pragma once

#include <string_view>

#include "core/error.hpp"
#include "python-packaging/version/specifiers.hpp"

// R and Python version constraints checked outside the resolver: a version text
// against a specifier text or an already built specifier set. A version that is
// not a PEP 440 version does not match; only a bad specifier text is an error.
// Pre-release policies play no part.
namespace util::version {

// Python constraints; the callers pass a sanitiser that returns its text unchanged.
core::Result<bool> PythonCheckSpecifier(std::string_view specifier, std::string_view version,
                                        pypkg::version::Sanitizer sanitize);

// R constraints: "-" in the specifier text reads as ".", and every operand goes
// through `sanitize`. The callers pass the CRAN version clean-up, and apply it to
// the version text too, so that 0.9-12 compares as 0.9.12.
core::Result<bool> RCheckSpecifier(std::string_view specifier, std::string_view version,
                                   pypkg::version::Sanitizer sanitize);

// An R constraint built once with NewRSpecifiers.
bool RCheckWithSpecifier(const pypkg::version::Specifiers& specifiers, std::string_view version);

}  // namespace util::version
