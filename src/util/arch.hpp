#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace util {

// A processor architecture: x86_64 or arm64 when set; the unset Arch has an
// empty Type.
struct Arch {
  std::string Type;
  bool Set = false;

  const std::string& String() const { return Type; }

  bool operator==(const Arch&) const = default;
};

// "amd64", "x86-64" and "x86_64" give x86_64, "arm64" and "aarch64" give arm64,
// ignoring case; anything else fails with "invalid arch value: <text>".
core::Result<Arch> ParseNewArch(std::string_view text);

}  // namespace util
