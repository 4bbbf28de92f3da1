#pragma once

#include <string>
#include <string_view>

namespace pypkg::extras {

// The PEP 503 canonical form of a project or extra name, lower-cased as Python
// lower-cases text. Names compare equal when their canonical forms do.
std::string Normalize(std::string_view name);

}  // namespace pypkg::extras
