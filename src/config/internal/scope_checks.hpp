#pragma once

#include <string>
#include <vector>

#include "config/scope_checks.hpp"

namespace config {

// One error per refused scope, in list order.
std::vector<core::Error> validateScopes(const std::vector<std::string>& scope_list,
                                        const std::vector<std::string>& enabled_flags);

}  // namespace config
