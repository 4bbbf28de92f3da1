#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "python-packaging/marker/marker.hpp"
#include "python-packaging/version/specifiers.hpp"

namespace pypkg::requirement {

// One PEP 508 dependency specifier. A parsed one has a URL or a version
// constraint, never both.
struct Requirement {
  std::string Name;                 // as written
  std::vector<std::string> Extras;  // canonical, in the order written, repeats kept
  version::Specifiers Specifiers;   // without groups (every version) when none is given
  std::string URL;                  // the direct reference after "@"; empty when none
  marker::Marker Marker;            // the empty marker when none

  // The requirement as one line; parsing it gives an equal requirement.
  std::string String() const;
};

// "invalid PEP 508 requirement": the start and the cause of every Parse failure.
const core::Error& ErrInvalidRequirement();

// Parses one dependency specifier such as "name[extra] >= 1.0; python_version < '3.12'".
core::Result<Requirement> Parse(std::string_view text);

}  // namespace pypkg::requirement
