/*
 * Resolves and checks the authentication settings of a loaded Configuration in place.
 * resolveAuthentication fills the authentication-age default, resolves the client secret path and
 * normalises the device authentication type. It then runs the validators in a fixed order and
 * returns the first failure. Identity federation providers receive their defaults only after they
 * are validated, and the mapping and scope checks run after that against the configured provider
 * names.
 */
#include "internal/auth_resolution.hpp"

#include <algorithm>
#include <array>

#include <fmt/ranges.h>

#include "config/configuration.hpp"
#include "config/scope_checks.hpp"
#include "internal/directories.hpp"
#include "internal/mail_checks.hpp"
#include "slog/logger.hpp"

namespace config {
namespace {

// These are the only accepted DeviceAuthType values, and the same list is joined into the error
// message.
constexpr std::array<std::string_view, 4> kDeviceAuthTypes = {"auto", "external", "internal", "off"};
constexpr Duration kDefaultMaxAuthenticationAge = Hours(12);
constexpr Duration kDefaultTokenLifetime = Hours(1);

void maxAuthenticationAge(OpenIDConnectConfig& oidc) {
  // Either flag forces the age to a zero Duration, overriding any configured value. Otherwise a
  // zero value counts as unset and becomes the 12-hour default.
  if (oidc.RequireLogin || oidc.DisableMaxAuthenticationAge) {
    oidc.MaxAuthenticationAge = Duration();
  } else if (oidc.MaxAuthenticationAge.Value().count() == 0) {
    oidc.MaxAuthenticationAge = kDefaultMaxAuthenticationAge;
  }
}

core::Status clientSecretFile(OpenIDConnectConfig& oidc) {
  if (oidc.ClientSecretFile.empty()) {
    return {};
  }
  // The resolved path is kept even when the file is missing.
  ResolvedFile resolved = resolveFile(oidc.ClientSecretFile, true);
  // The path is replaced before the missing check, so a failed resolution still leaves the
  // resolved path in the config.
  oidc.ClientSecretFile = std::move(resolved.path);
  if (resolved.missing) {
    return core::fail("error resolving OpenIDConnect.ClientSecretFile: {}", *resolved.missing);
  }
  return {};
}

core::Status deviceAuthType(Configuration& config) {
  std::string& type = config.Authentication.DeviceAuthType;
  const bool issuer = !config.OpenIDConnect.Issuer.empty();
  // An unlisted value such as "on" fails before the issuer check, and the message lists all four
  // accepted values.
  if (std::ranges::find(kDeviceAuthTypes, type) == kDeviceAuthTypes.end()) {
    return core::fail("invalid Authentication.DeviceAuthType setting '{}'; valid values are [{}]", type,
                      fmt::join(kDeviceAuthTypes, " "));
  }
  // Only "external" needs an issuer; "internal" and "off" are accepted without one.
  if (type == "external" && !issuer) {
    return core::fail(
        "Authentication.DeviceAuthType setting '{}' cannot be used without an OpenIDConnect.Issuer "
        "configured",
        type);
  }
  // "auto" is rewritten in place to "external" when an issuer is set and "internal" otherwise, so
  // later readers never see "auto".
  if (type == "auto") {
    type = issuer ? "external" : "internal";
  }
  slog::Default().Debug("Device authentication", "type", type);
  return {};
}

void providerDefaults(std::map<std::string, IdentityFederationConfig>& providers) {
  // Each provider gets the standard claim names and a one-hour token lifetime for any field left
  // empty or zero, while values that are already set are kept.
  for (auto& [name, provider] : providers) {
    if (provider.GroupsClaim.empty()) {
      provider.GroupsClaim = "groups";
    }
    if (provider.UsernameClaim.empty()) {
      provider.UsernameClaim = "preferred_username";
    }
    if (provider.UniqueIdClaim.empty()) {
      provider.UniqueIdClaim = "sub";
    }
    if (provider.TokenLifetime.Value().count() == 0) {
      provider.TokenLifetime = kDefaultTokenLifetime;
    }
  }
}

// Works over any map whose values carry a Provider list. The first provider name missing from
// IdentityFederation fails, and the error names the section.
template <class Mappings>
core::Status mappingProviders(const char* section, const Mappings& mappings,
                              const std::map<std::string, IdentityFederationConfig>& providers) {
  for (const auto& [name, mapping] : mappings) {
    for (const std::string& provider : mapping.Provider) {
      if (!providers.contains(provider)) {
        return core::fail("{} provider '{}' does not match any configured IdentityFederation provider",
                          section, provider);
      }
    }
  }
  return {};
}

core::Status scopeSources(const Configuration& config) {
  // Returns true when the Provider list of any GroupToScopeMapping entry satisfies the given
  // predicate.
  const auto group_mapping_names = [&](auto accepts) {
    return std::ranges::any_of(config.GroupToScopeMapping,
                               [&](const auto& entry) { return accepts(entry.second.Provider); });
  };
  const OpenIDConnectConfig& oidc = config.OpenIDConnect;
  // For the OpenIDConnect section, only a group mapping with an empty Provider list counts as a
  // scope source.
  if (!oidc.Issuer.empty() && oidc.RoleClaim.empty() && oidc.Scope.empty() &&
      !group_mapping_names([](const std::vector<std::string>& providers) { return providers.empty(); })) {
    return core::fail(
        "[OpenIDConnect] section has no way to determine user scopes: must define RoleClaim, Scope, or a "
        "separate "
        "GroupToScopeMapping section");
  }
  for (const auto& [name, provider] : config.IdentityFederation) {
    // Each federation provider needs a RoleClaim, a Scope, or a group mapping whose Provider list
    // contains its name. The first provider with none of these fails.
    if (provider.RoleClaim.empty() && provider.Scope.empty() &&
        !group_mapping_names([&](const std::vector<std::string>& providers) {
          return std::ranges::find(providers, name) != providers.end();
        })) {
      return core::fail(
          "[IdentityFederation \"{}\"] section has no way to determine user scopes: must define RoleClaim, "
          "Scope, "
          "or a separate GroupToScopeMapping section for this provider",
          name);
    }
  }
  return {};
}

}  // namespace

core::Status resolveAuthentication(Configuration& config) {
  maxAuthenticationAge(config.OpenIDConnect);
  CORE_TRY(clientSecretFile(config.OpenIDConnect));
  if (auto audience = config.OpenIDConnect.ValidateAudience(); !audience) {
    return core::fail("error validating OpenIDConnect audience: {}", audience.error());
  }
  CORE_TRY(deviceAuthType(config));
  if (config.Authentication.RequireAuthForUI && config.OpenIDConnect.Issuer.empty()) {
    return core::fail("Authentication.RequireAuthForUI requires OpenIDConnect to be configured");
  }
  if (auto federation = ValidateIdentityFederation(config.IdentityFederation); !federation) {
    return core::fail(core::wrapf(federation.error(),
                                  "the Identity Federation configuration failed validation: {}",
                                  federation.error()));
  }
  if (auto trust = ValidateKavelProductTrust(config.KavelProductTrust, config.IdentityFederation); !trust) {
    return core::fail(core::wrapf(trust.error(), "the KavelProductTrust configuration failed validation: {}",
                                  trust.error()));
  }
  CORE_TRY(validatePackageVulnerabilities(config));
  // Defaults are filled only after ValidateIdentityFederation and ValidateKavelProductTrust, so
  // those validators see the provider fields as configured.
  providerDefaults(config.IdentityFederation);
  // Both kinds of mapping must name existing providers before scopeSources counts group mappings
  // per provider.
  CORE_TRY(mappingProviders("GroupToScopeMapping", config.GroupToScopeMapping, config.IdentityFederation));
  CORE_TRY(mappingProviders("RoleToScopeMapping", config.RoleToScopeMapping, config.IdentityFederation));
  CORE_TRY(scopeSources(config));
  CORE_TRY(ValidateScopes(config));
  if (auto key = config.Bootstrap.ValidatePublicKey(); !key) {
    return core::fail("Invalid Bootstrap.PublicKey setting: {}", key.error());
  }
  return {};
}

}  // namespace config
