#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

// Checks of single corners of the configuration that also write back the
// normal form of what they check.
namespace config {

class Configuration;

// "common" or "combined", in any case.
core::Result<std::string> ValidateAccessLogFormat(std::string_view format);

// Git.AllowedHost: each entry a bare host name or IP address, stored
// lower-cased (an IPv6 address without brackets). Entries before a bad one
// are already rewritten.
core::Status ValidateGitAllowedHosts(Configuration& config);

// Server.EvictedStorageClasses and the EvictionPolicy sections; a plain
// [EvictionPolicy] section becomes the default policy.
core::Status ValidateJanitorSettings(Configuration& config);

}  // namespace config
