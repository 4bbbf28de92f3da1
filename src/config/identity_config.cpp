/*
 * Builds the descriptor tables of the authentication and identity section structures declared in
 * identity_config.hpp, and supplies the OpenIDConnect provider's claim defaults. Each table
 * function keeps its table in a function-local static, built on the first call and returned by
 * reference after that. Each CONFIG_KEY entry names a field of the structure aliased as Section,
 * with its help text and optional flags joined by |. The OpenIDConnect and IdentityFederation
 * tables both embed the one BaseOpenIDConnectConfig table, so its keys appear in both sections.
 */
#include "config/identity_config.hpp"

#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"

namespace config {

// Sets the claim defaults and token lifetime that baseOpenIDConnectConfigDesc documents with
// kDocumentedDefaultTag, so change both together. IdentityFederationConfig embeds the same keys
// but has no such constructor, so its claim fields start empty and its TokenLifetime
// default-constructed.
OpenIDConnectConfig::OpenIDConnectConfig() {
  GroupsClaim = "groups";
  UniqueIdClaim = "sub";
  UsernameClaim = "preferred_username";
  TokenLifetime = Hours(1);
}

// The Authentication section, whose defaults come from the member initialisers of AuthConfig.
const gcfgenv::StructDesc& authConfigDesc() {
  using Section = AuthConfig;
  // A function-local static is initialised once, on the first call, even when calls race, and
  // lives until exit, so the returned reference stays valid.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "AuthConfig",
      {
          CONFIG_KEY(APITokenAuth, "API token authentication", kConfigApi),
          CONFIG_KEY(DeviceAuthType, "device authorization: \"auto\", \"internal\", \"external\" or \"off\"",
                     kConfigApi),
          CONFIG_KEY(NewReposAuthByDefault,
                     "new repositories require authentication (extension repositories excluded)", kConfigApi),
          CONFIG_KEY(Lifetime, "longest session"),
          CONFIG_KEY(Inactivity, "idle time that ends a session; 0 disables"),
          CONFIG_KEY(WarningDelay, "deprecated (a warning is logged when above zero)", kInternal),
          CONFIG_KEY(CookieSweepDuration, "interval of sweeping expired cookies"),
          CONFIG_KEY(RequireAuthForUI, "with OpenID Connect, the web interface requires sign-in", kConfigApi),
      });
  return desc;
}

// The keys both provider kinds share; the documented defaults of GroupsClaim, UniqueIdClaim,
// UsernameClaim and TokenLifetime are the values the OpenIDConnectConfig constructor sets.
// CustomScopes is given the INI name CustomScope.
const gcfgenv::StructDesc& baseOpenIDConnectConfigDesc() {
  using Section = BaseOpenIDConnectConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "BaseOpenIDConnectConfig",
      {
          CONFIG_KEY(Issuer, "issuer URL, the place of \"/.well-known/openid-configuration\"", kConfigApi),
          CONFIG_KEY(Logging, "verbose authentication logging for this provider"),
          CONFIG_KEY(Scope, "server scopes given to every user of this provider"),
          CONFIG_KEY(CustomScopes,
                     "extra scopes requested at sign-in (\"openid\", \"profile\" and \"email\" are always requested)")
              .Ini("CustomScope"),
          CONFIG_KEY(NoAutoGroupsScope, "do not request the \"groups\" scope automatically"),
          CONFIG_KEY(GroupsClaim, "claim holding the user's groups").With(kDocumentedDefaultTag, "groups"),
          CONFIG_KEY(GroupsSeparator, "separator when the groups claim is one text"),
          CONFIG_KEY(RoleClaim, "claim holding the user's role"),
          CONFIG_KEY(RolesSeparator, "separator when the roles claim is one text"),
          CONFIG_KEY(UniqueIdClaim, "claim holding the unique user identifier").With(kDocumentedDefaultTag, "sub"),
          CONFIG_KEY(UsernameClaim, "claim holding the user name")
              .With(kDocumentedDefaultTag, "preferred_username"),
          CONFIG_KEY(TokenLifetime, "lifetime of tokens issued through token exchange and device flows")
              .With(kDocumentedDefaultTag, "1h"),
          CONFIG_KEY(UseUserInfo, "merge UserInfo claims over ID-token claims (web sign-in only)"),
          CONFIG_KEY(TrustEmailClaim, "use the e-mail claim even without \"email_verified\"", kExperimental),
      });
  return desc;
}

// The embedded base keys come first, then the interactive sign-in keys; ClientSecret and
// ClientSecretFile are exclusive, which LoadClientSecret enforces when it reads the secret.
const gcfgenv::StructDesc& openIDConnectConfigDesc() {
  using Section = OpenIDConnectConfig;
  // Calling baseOpenIDConnectConfigDesc here builds the base table's own static first, so the
  // embedded table is complete before this one is made.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "OpenIDConnectConfig",
      {
          gcfgenv::Embedded<Section, BaseOpenIDConnectConfig>("BaseOpenIDConnectConfig",
                                                              baseOpenIDConnectConfigDesc()),
          CONFIG_KEY(ClientId, "client identifier at the provider"),
          CONFIG_KEY(ClientSecret, "client secret, plain or encrypted; exclusive with ClientSecretFile"),
          CONFIG_KEY(ClientSecretFile, "path of a file holding only the client secret, possibly encrypted"),
          CONFIG_KEY(RequireLogin, "require the provider's login on every sign-in"),
          CONFIG_KEY(MaxAuthenticationAge, "longest time since the user's last authentication at the provider",
                     kConfigApi),
          CONFIG_KEY(DisableMaxAuthenticationAge, "do not ask the provider for a maximum authentication age"),
          CONFIG_KEY(DisablePKCE, "do not use PKCE at sign-in"),
          CONFIG_KEY(EnableDevicePKCE, "use PKCE in the device flow"),
      });
  return desc;
}

// Embeds the same base table; Audience and Subject are patterns matched against the whole claim,
// and AuthorizedParty is skipped when empty.
const gcfgenv::StructDesc& identityFederationConfigDesc() {
  using Section = IdentityFederationConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "IdentityFederationConfig",
      {
          gcfgenv::Embedded<Section, BaseOpenIDConnectConfig>("BaseOpenIDConnectConfig",
                                                              baseOpenIDConnectConfigDesc()),
          CONFIG_KEY(Audience, "regular expression matched against the whole \"aud\" claim"),
          CONFIG_KEY(Subject, "regular expression matched against the whole \"sub\" claim"),
          CONFIG_KEY(AuthorizedParty, "the expected \"azp\" claim; empty: not checked"),
      });
  return desc;
}

// Unlike the federation patterns, all three trust fields are matched exactly;
// ValidateKavelProductTrust requires each and refuses an audience that a federation provider of
// the same issuer also accepts.
const gcfgenv::StructDesc& kavelProductTrustConfigDesc() {
  using Section = KavelProductTrustConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "KavelProductTrustConfig",
      {
          CONFIG_KEY(Issuer, "the trusted instance's own URL, matched exactly against \"iss\"", kInternal),
          CONFIG_KEY(Subject, "matched exactly against \"sub\"", kInternal),
          CONFIG_KEY(Audience, "matched exactly against \"aud\"", kInternal),
      });
  return desc;
}

// Every key here carries kHup among its flags; Trust names a KavelProductTrust subsection, and
// ValidatePackageVulnerabilitiesInstances refuses a Trust line after its own checks.
const gcfgenv::StructDesc& packageVulnerabilitiesInstanceConfigDesc() {
  using Section = PackageVulnerabilitiesInstanceConfig;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "PackageVulnerabilitiesInstanceConfig",
      {
          CONFIG_KEY(Product, "\"vantor\" or \"tillery\"", kExperimental | kHup),
          CONFIG_KEY(URL, "absolute URL of the instance", kExperimental | kHup),
          CONFIG_KEY(Direction, "deprecated; only \"push\" or empty accepted", kInternal | kHup),
          CONFIG_KEY(Trust, "name of a KavelProductTrust subsection", kInternal | kHup),
      });
  return desc;
}

// Group defaults to the subsection name, as documented; an empty Provider list ties the mapping to
// the OpenIDConnect provider, as belongsToProvider decides.
const gcfgenv::StructDesc& groupToScopeMappingDesc() {
  using Section = GroupToScopeMapping;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "GroupToScopeMapping",
      {
          CONFIG_KEY(Group, "the group name").With(kDocumentedDefaultTag, "the subsection name"),
          CONFIG_KEY(Provider,
                     "IdentityFederation providers the mapping belongs to; empty: the OpenIDConnect provider"),
          CONFIG_KEY(Scope, "scopes given to users with the group"),
      });
  return desc;
}

// Same shape as groupToScopeMappingDesc with Role in place of Group; ForProvider filters either
// kind of mapping by its Provider list.
const gcfgenv::StructDesc& roleToScopeMappingDesc() {
  using Section = RoleToScopeMapping;
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "RoleToScopeMapping",
      {
          CONFIG_KEY(Role, "the role name").With(kDocumentedDefaultTag, "the subsection name"),
          CONFIG_KEY(Provider,
                     "IdentityFederation providers the mapping belongs to; empty: the OpenIDConnect provider"),
          CONFIG_KEY(Scope, "scopes given to users with the role"),
      });
  return desc;
}

}  // namespace config
