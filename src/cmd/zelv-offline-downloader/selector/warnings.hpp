#pragma once

#include <string>
#include <vector>

#include "util/plain_version.hpp"

// What a closure or a binary selection could not do, told to the user as
// warnings rather than failures.
namespace selector {

enum class WarningKind : int {
  NoBinary = 0,                  // no binary build of a package version for a platform cell
  CrossRepository = 1,           // a missing dependency that the sibling repository knows
  MissingDependency = 2,         // a known dependency that never resolved where it was needed
  RequestedNotFound = 3,         // a requested name the repository never had
  RequestedUnavailable = 4,      // a requested name the repository knows but that resolved nowhere
  MissingCRANDependency = 5,     // a missing dependency that R itself does not ship
  RequestedVersionNotFound = 6,  // a requested package whose version text matches none of its versions
};

// One binary cell.
struct Platform {
  util::Version RVersion{};
  std::string Distro{};
  std::string Arch{};

  // The cell's platform key ("4.5-jammy-arm64"); the zero Platform has one
  // fixed key, the same for every warning that carries no platform.
  std::string Key() const;
};

struct Warning {
  WarningKind Kind = WarningKind::NoBinary;
  std::string Package{};
  std::string Version{};          // NoBinary: the version; RequestedVersionNotFound: the version text
  selector::Platform Platform{};  // NoBinary only

  // Same kind, package, version and platform key.
  friend bool operator==(const Warning& a, const Warning& b);
};

// The warnings without repeats (the first of equal ones kept), ordered by
// kind, then package, version and platform key in byte order.
std::vector<Warning> sortWarnings(const std::vector<Warning>& warnings);

}  // namespace selector
