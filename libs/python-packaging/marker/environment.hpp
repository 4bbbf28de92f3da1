#pragma once

#include <string_view>

#include "python-packaging/marker/marker.hpp"

namespace pypkg::marker {

// The field of a marker variable; null for any other name.
std::string Environment::*environmentField(std::string_view name);

// The value of a marker variable; empty for any other name.
std::string_view envVarValue(const Environment& env, std::string_view name);

}  // namespace pypkg::marker
