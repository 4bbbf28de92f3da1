#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "requirements/requirements.hpp"

namespace pyresolve {

// One variant of the or-groups: every package at one of its alternatives.
struct requirementGroup {
  requirements::Requirements reqs;
  std::string variant;  // "numpy>=1.26,scipy<1.12"; empty with one variant
};

// The alternatives of a specifier text: the pieces between "||", trimmed,
// without empty ones; the text itself when it has no "||"; one empty text when
// nothing remains.
std::vector<std::string> splitOrSpecs(std::string_view specs);

// The variants, as many as the largest or-group has alternatives; a package
// with fewer stays at its last one.
std::vector<requirementGroup> expandOrGroups(const requirements::Requirements& reqs);

}  // namespace pyresolve
