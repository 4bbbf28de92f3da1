#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python-packaging/tags/tags.hpp"

namespace pypkg::tags {

// The libc that a stock release of a Linux distribution ships.
struct Baseline {
  std::string Distro;   // lower case, as the table writes it
  std::string Release;  // as the table writes it: "8", "3.17", "22.04"
  std::string Libc;     // "glibc" or "musl"
  int64_t LibcMajor = 0;
  int64_t LibcMinor = 0;

  // The target with this row's libc; OS, Arch and everything else unchanged.
  Target Apply(Target target) const;

  // "ubuntu 22.04 (glibc 2.35)".
  std::string String() const;
};

// The row of a distribution release. The name is trimmed, lower-cased, "_" read as
// "-" and aliases resolved ("amzn", "Rocky_Linux"); the release is only trimmed
// and compared as written ("22.4" is not "22.04").
std::optional<Baseline> LookupBaseline(std::string_view distro, std::string_view release);

}  // namespace pypkg::tags
