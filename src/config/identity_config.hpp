#pragma once

#include <string>
#include <vector>

#include "config/duration.hpp"
#include "config/encrypted_string.hpp"

// The sections on who may sign in and which products the server trusts.
namespace config {

// The Authentication section.
struct AuthConfig {
  bool APITokenAuth = true;
  std::string DeviceAuthType = "auto";
  bool NewReposAuthByDefault = false;
  Duration Lifetime = Hours(72);
  Duration Inactivity = Hours(24);
  Duration WarningDelay;
  Duration CookieSweepDuration = Hours(1);
  bool RequireAuthForUI = false;
};

// The keys an OpenID Connect provider and the identity-federation providers share.
struct BaseOpenIDConnectConfig {
  std::string Issuer;
  bool Logging = false;
  std::vector<std::string> Scope;
  std::vector<std::string> CustomScopes;
  bool NoAutoGroupsScope = false;
  std::string GroupsClaim;
  std::string GroupsSeparator;
  std::string RoleClaim;
  std::string RolesSeparator;
  std::string UniqueIdClaim;
  std::string UsernameClaim;
  Duration TokenLifetime;
  bool UseUserInfo = false;
  bool TrustEmailClaim = false;
};

// The OpenIDConnect section: the provider of interactive sign-in.
struct OpenIDConnectConfig : BaseOpenIDConnectConfig {
  OpenIDConnectConfig();

  std::string ClientId;
  EncryptedString ClientSecret;
  std::string ClientSecretFile;
  bool RequireLogin = false;
  Duration MaxAuthenticationAge = Hours(12);
  bool DisableMaxAuthenticationAge = false;
  bool DisablePKCE = false;
  bool EnableDevicePKCE = false;
};

// An [IdentityFederation "<provider>"] subsection, starting from zero values.
struct IdentityFederationConfig : BaseOpenIDConnectConfig {
  std::string Audience;
  std::string Subject;
  std::string AuthorizedParty;
};

// A [KavelProductTrust "<name>"] subsection: a trusted product instance.
struct KavelProductTrustConfig {
  std::string Issuer;
  std::string Subject;
  std::string Audience;
};

// A [PackageVulnerabilitiesInstance "<name>"] subsection.
struct PackageVulnerabilitiesInstanceConfig {
  std::string Product;
  std::string URL;
  std::string Direction;
  std::string Trust;
};

// A [GroupToScopeMapping "<group>"] subsection.
struct GroupToScopeMapping {
  std::string Group;
  std::vector<std::string> Provider;
  std::vector<std::string> Scope;
};

// A [RoleToScopeMapping "<role>"] subsection.
struct RoleToScopeMapping {
  std::string Role;
  std::vector<std::string> Provider;
  std::vector<std::string> Scope;
};

}  // namespace config
