#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/section_checks.hpp"
#include "internal/mail_checks.hpp"

namespace config {

// The normal form of one Git.AllowedHost entry.
core::Result<std::string> normalizeAllowedHost(std::string_view entry);
// At most 253 bytes of dot-separated labels of ASCII letters, digits and
// inner hyphens, each at most 63 bytes.
core::Status validateHostname(std::string_view host);
// Empties Git.AllowedHost for the re-read, checks the new list, and puts the
// old one back when either fails.
core::Status reloadGitAllowedHosts(Configuration& config, const Reread& reread);
// Every non-empty pattern compiles; `policy` names the class, empty for the
// default policy.
core::Status checkExceptions(const std::vector<std::string>& patterns, std::string_view policy);
// The usage-data sidecar: needs metrics; a zero LogOTLPPort becomes 5220.
core::Status validateLedgrave(Configuration& config);

}  // namespace config
