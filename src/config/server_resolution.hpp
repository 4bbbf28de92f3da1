#pragma once

#include "core/error.hpp"

// The listener checks of resolution.
namespace config {

class Configuration;

// Server.SockFileDir, when set, must exist (a file there passes).
core::Status CheckDomainSocketSettings(const Configuration& config);

// At least one listener; HTTPS with its certificate and key; a permanent HTTPS
// needs an HTTPS listener. Warns when only plain HTTP is configured.
core::Status CheckHttpsSettings(const Configuration& config);

// HTTP.Listen and HTTPS.Listen must differ.
core::Status CheckHttpListenerSettings(const Configuration& config);

}  // namespace config
