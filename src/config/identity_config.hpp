#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "config/duration.hpp"
#include "config/encrypted_string.hpp"
#include "core/error.hpp"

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

  // Whether ClientId, matched literally and whole, makes an expression.
  core::Status ValidateAudience() const;
  // ClientId matched literally and whole.
  std::shared_ptr<const RE2> AudienceRegex() const;
  // The client secret in plain text: ClientSecret or the trimmed content of
  // ClientSecretFile (not both), decrypted with the key when it is a payload.
  core::Result<std::string> LoadClientSecret(const hvkey::crypt::Key* key) const;
};

// An [IdentityFederation "<provider>"] subsection, starting from zero values.
struct IdentityFederationConfig : BaseOpenIDConnectConfig {
  std::string Audience;
  std::string Subject;
  std::string AuthorizedParty;

  // The claim patterns are required and must compile, also anchored.
  core::Status ValidateAudience() const;
  core::Status ValidateSubject() const;
  // The patterns anchored to match a whole claim; valid after the checks above.
  std::shared_ptr<const RE2> AudienceRegex() const;
  std::shared_ptr<const RE2> SubjectRegex() const;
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

using GroupToScopeMappingMap = std::map<std::string, GroupToScopeMapping>;
using RoleToScopeMappingMap = std::map<std::string, RoleToScopeMapping>;

// Whether a mapping with this Provider list belongs to the provider: an empty
// list to the OpenID Connect provider (""), otherwise each listed name, compared
// ignoring case.
bool belongsToProvider(const std::vector<std::string>& providers, std::string_view provider);

// The mappings of one provider, under their names.
template <class Mapping>
std::map<std::string, Mapping> ForProvider(const std::map<std::string, Mapping>& mappings, std::string_view provider) {
  std::map<std::string, Mapping> selected;
  for (const auto& [name, mapping] : mappings) {
    if (belongsToProvider(mapping.Provider, provider)) {
      selected.emplace(name, mapping);
    }
  }
  return selected;
}

// A claim pattern must compile as written and anchored ("^(?:p)$").
core::Status validateClaimPattern(std::string_view pattern);

// Every provider's claims are valid, and no two share both audience and subject.
core::Status ValidateIdentityFederation(const std::map<std::string, IdentityFederationConfig>& providers);

// Every trust has an absolute issuer, a subject and an audience that no
// identity-federation provider of the same issuer also accepts.
core::Status ValidateKavelProductTrust(const std::map<std::string, KavelProductTrustConfig>& trusts,
                                       const std::map<std::string, IdentityFederationConfig>& providers);

// Every instance names a known product, an absolute URL and the push direction;
// a Trust line is refused in this release (after its own checks).
core::Status ValidatePackageVulnerabilitiesInstances(
    const std::map<std::string, PackageVulnerabilitiesInstanceConfig>& instances,
    const std::map<std::string, KavelProductTrustConfig>& trusts);

}  // namespace config
