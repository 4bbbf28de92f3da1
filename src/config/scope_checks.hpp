#pragma once

#include "core/error.hpp"

namespace config {

class Configuration;

// Every scope that OpenIDConnect, the IdentityFederation providers and the
// group and role mappings may grant: all findings, sorted by message, one per
// line.
core::Status ValidateScopes(const Configuration& config);

}  // namespace config
