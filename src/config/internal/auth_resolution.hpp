#pragma once

#include "core/error.hpp"

namespace config {

class Configuration;

// The authentication steps of resolution: derived defaults of the login
// sections, the device-authorization flavour, and the checks that every login
// provider can give its users scopes.
core::Status resolveAuthentication(Configuration& config);

}  // namespace config
