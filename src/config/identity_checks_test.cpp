/*
 * Tests the identity validators: literal OIDC audiences, loading the client secret from a setting
 * or a file, and claim-pattern and duplicate checks for federated providers. It also covers trust
 * audiences that collide with a provider, package-vulnerability instance and limit checks,
 * provider-scoped mappings and bootstrap public keys. Table cases start from defaults and change
 * one thing, so each expected message is the first check that change trips.
 */
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using ::testing::Not;
using ::testing::StartsWith;

// Builds a provider from its issuer, audience pattern and subject pattern, leaving every other
// field at its default.
IdentityFederationConfig provider(std::string issuer, std::string audience, std::string subject) {
  IdentityFederationConfig config;
  config.Issuer = std::move(issuer);
  config.Audience = std::move(audience);
  config.Subject = std::move(subject);
  return config;
}

TEST(OpenIDConnectTest, AudienceMatchesTheClientIdLiterally) {
  OpenIDConnectConfig oidc;
  oidc.ClientId = "app.v1+x";
  ASSERT_OK(oidc.ValidateAudience());
  const auto audience = oidc.AudienceRegex();
  EXPECT_TRUE(RE2::FullMatch("app.v1+x", *audience));
  // The dot and plus are escaped, so other characters in their place do not match, and the anchors
  // refuse a longer text.
  EXPECT_FALSE(RE2::FullMatch("appXv11x", *audience));
  EXPECT_FALSE(RE2::FullMatch("app.v1+x2", *audience));
}

TEST(OpenIDConnectTest, LoadsTheClientSecretFromSettingOrFile) {
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "oidc-secret";
  // Leading spaces and a newline are written so the result shows they are trimmed.
  std::ofstream(file) << "  from-file\n";

  OpenIDConnectConfig none;
  // Neither a secret nor a file set gives an empty secret rather than an error.
  EXPECT_THAT(none.LoadClientSecret(nullptr), core::testing::IsOkAndHolds(""));

  OpenIDConnectConfig from_file;
  from_file.ClientSecretFile = file.string();
  EXPECT_THAT(from_file.LoadClientSecret(nullptr), core::testing::IsOkAndHolds("from-file"));

  OpenIDConnectConfig missing;
  missing.ClientSecretFile = file.string() + ".missing";
  EXPECT_THAT(missing.LoadClientSecret(nullptr),
              IsErrorWith(StartsWith("OIDC Configuration: Could not load the ClientSecretFile: ")));

  // Copies the file setting and then adds an inline secret, so both sources are set.
  OpenIDConnectConfig both = from_file;
  ASSERT_OK(both.ClientSecret.UnmarshalText("inline"));
  EXPECT_THAT(both.LoadClientSecret(nullptr),
              IsErrorWith("OIDC Configuration: Both ClientSecret and ClientSecretFile are defined; use only one"));
}

TEST(IdentityFederationTest, ChecksClaimPatterns) {
  // Audience is present, so the missing Subject is reported, wrapped with the provider's name.
  EXPECT_THAT(ValidateIdentityFederation({{"p", provider("https://i", "aud", "")}}),
              IsErrorWith("invalid Subject claim for provider 'p': required Subject claim is missing"));
  EXPECT_THAT(ValidateIdentityFederation({{"p", provider("https://i", "", "sub")}}),
              IsErrorWith("invalid Audience claim for provider 'p': required Audience claim is missing"));
  // The raw pattern already fails to parse, so the error comes from the first compile and carries
  // no anchoring wording.
  EXPECT_THAT(ValidateIdentityFederation({{"p", provider("https://i", "aud", "repo:(x")}}),
              IsErrorWith(AllOf(StartsWith("invalid Subject claim for provider 'p': error parsing regexp: "),
                                Not(HasSubstr("anchored")))));
  // Valid alone, but the anchored form leaves an alternation unclosed.
  EXPECT_THAT(validateClaimPattern("a)|(b"), IsErrorWith(HasSubstr("error parsing regexp")));

  const IdentityFederationConfig wildcard = provider("https://i", "api-.*", "repo:org/.*");
  ASSERT_OK(ValidateIdentityFederation({{"p", wildcard}}));
  EXPECT_TRUE(RE2::FullMatch("repo:org/x", *wildcard.SubjectRegex()));
  // Anchoring means text before the pattern's match makes the claim fail.
  EXPECT_FALSE(RE2::FullMatch("xrepo:org/x", *wildcard.SubjectRegex()));
  EXPECT_TRUE(RE2::FullMatch("api-1", *wildcard.AudienceRegex()));
}

// C and A share audience and subject under different issuers, which still clashes because the
// issuer is not compared; B differs in subject. Walking by name meets A first, and the message
// lists A before C.
TEST(IdentityFederationTest, FindsProvidersSharingAudienceAndSubject) {
  const std::map<std::string, IdentityFederationConfig> providers = {
      {"C", provider("https://i", "aud", "s1")},
      {"A", provider("https://j", "aud", "s1")},
      {"B", provider("https://i", "aud", "s2")},
  };
  EXPECT_THAT(ValidateIdentityFederation(providers),
              IsErrorWith("an Audience claim of 'aud' and Subject claim of 's1' is duplicated by Federated Identity "
                          "Providers 'A' and 'C'"));
}

TEST(KavelProductTrustTest, RefusesBadTrustsAndAudiencesTakenByAProvider) {
  const std::map<std::string, IdentityFederationConfig> providers = {
      {"ci", provider("https://issuer", "wendry-.*", "sub")}};
  const auto check = [&](KavelProductTrustConfig trust) { return ValidateKavelProductTrust({{"t", trust}}, providers); };
  // No scheme, so the issuer is not absolute.
  EXPECT_THAT(check({.Issuer = "issuer", .Subject = "s", .Audience = "a"}),
              IsErrorWith("KavelProductTrust 't': Issuer must be an absolute URL"));
  EXPECT_THAT(check({.Issuer = "https://issuer", .Subject = "", .Audience = "a"}),
              IsErrorWith("KavelProductTrust 't': Subject and Audience are required"));
  EXPECT_THAT(check({.Issuer = "https://issuer", .Subject = "s", .Audience = "wendry-prod"}),
              IsErrorWith("KavelProductTrust 't': Audience 'wendry-prod' also matches IdentityFederation 'ci' for the "
                          "same issuer; use a distinct audience"));
  // Same audience under a different issuer: no clash.
  EXPECT_OK(check({.Issuer = "https://other", .Subject = "s", .Audience = "wendry-prod"}));
  // Same issuer, but the audience does not match the provider's pattern.
  EXPECT_OK(check({.Issuer = "https://issuer", .Subject = "s", .Audience = "vantor"}));
}

TEST(PackageVulnerabilitiesTest, ChecksInstances) {
  // Trusts only need to exist by name; the instance check reads no other part of them.
  const std::map<std::string, KavelProductTrustConfig> trusts = {{"t1", {}}, {"t2", {}}};
  using Instance = PackageVulnerabilitiesInstanceConfig;
  struct Case {
    std::map<std::string, Instance> instances;
    std::string error;  // empty: passes
  };
  // Instances are visited in name order, so in the shared-trust case a comes before b, and b is
  // the second reference to t1. In the last case both references are valid and distinct, so the
  // final check fails and names y, the smaller owner name.
  const std::vector<Case> cases = {
      {{{"i", {.Product = "vantor", .URL = "https://v", .Direction = "push", .Trust = ""}}}, ""},
      {{{"i", {.Product = "Vantor", .URL = "https://v", .Direction = "", .Trust = ""}}},
       "invalid Product 'Vantor' for PackageVulnerabilities instance 'i': must be vantor or tillery"},
      {{{"i", {.Product = "tillery", .URL = "/v", .Direction = "", .Trust = ""}}},
       "invalid URL for PackageVulnerabilities instance 'i': must be an absolute URL"},
      {{{"i", {.Product = "vantor", .URL = "https://v", .Direction = "poll", .Trust = ""}}},
       "invalid Direction 'poll' for PackageVulnerabilities instance 'i': Wendry no longer polls instances, so the "
       "reporter must push; delete the Direction line and see the Package Vulnerabilities upgrade note"},
      {{{"i", {.Product = "tillery", .URL = "https://v", .Direction = "", .Trust = "t1"}}},
       "invalid Trust for PackageVulnerabilities instance 'i': Trust is supported for vantor only; a tillery "
       "instance pushes with a reporter key"},
      {{{"i", {.Product = "vantor", .URL = "https://v", .Direction = "", .Trust = "t9"}}},
       "invalid Trust 't9' for PackageVulnerabilities instance 'i': no KavelProductTrust section has that name"},
      {{{"b", {.Product = "vantor", .URL = "https://v", .Direction = "", .Trust = "t1"}},
        {"a", {.Product = "vantor", .URL = "https://w", .Direction = "", .Trust = "t1"}}},
       "KavelProductTrust 't1' is referenced by PackageVulnerabilities instances 'a' and 'b': each trust identifies "
       "exactly one instance"},
      {{{"z", {.Product = "vantor", .URL = "https://v", .Direction = "", .Trust = "t2"}},
        {"y", {.Product = "vantor", .URL = "https://w", .Direction = "", .Trust = "t1"}}},
       "invalid Trust for PackageVulnerabilities instance 'y': workload identity is not available in this release; "
       "remove Trust and authenticate with a reporter key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const core::Status status = ValidatePackageVulnerabilitiesInstances(c.instances, trusts);
    if (c.error.empty()) {
      EXPECT_OK(status);
    } else {
      EXPECT_THAT(status, IsErrorWith(c.error));
    }
  }
}

TEST(PackageVulnerabilitiesTest, ChecksCheckinLimits) {
  {
    slog::testing::CaptureLog log;
    // The defaults pass every check and stage enough pages not to warn.
    ASSERT_OK(ValidatePackageVulnerabilitiesCheckin(PackageVulnerabilitiesConfig{}));
    EXPECT_THAT(log.Lines(), IsEmpty());
  }
  {
    slog::testing::CaptureLog log;
    PackageVulnerabilitiesConfig small;
    // With the default page size of 1048576 bytes this gives 1024 staged pages, under the 2000
    // wanted, so a warning is logged but validation passes.
    small.MaxStagedBytes = 1073741824;
    ASSERT_OK(ValidatePackageVulnerabilitiesCheckin(small));
    EXPECT_THAT(log.Lines(), ElementsAre("WARN PackageVulnerabilities MaxStagedBytes holds fewer pages than a report "
                                         "may send; larger reports will be refused maxStagedBytes=1073741824 "
                                         "pages=1024 maxPageBytes=1048576"));
  }
  struct Case {
    void (*change)(PackageVulnerabilitiesConfig&);
    std::string error;
  };
  // Ten minutes equals the default ReportLease, and the check needs the interval strictly shorter.
  // One more than the default MaxPageBytes shows up as 1048577 in the MaxLineBytes message.
  const std::vector<Case> cases = {
      {[](auto& s) { s.CheckinInterval = Duration(std::chrono::milliseconds(500)); },
       "invalid CheckinInterval '500ms' for PackageVulnerabilities: must be at least 1s"},
      {[](auto& s) { s.CheckinInterval = Minutes(10); },
       "invalid CheckinInterval '10m0s' for PackageVulnerabilities: must be shorter than ReportLease '10m0s', or the "
       "lease lapses before the reporter can renew it"},
      {[](auto& s) { s.ReportInterval = Duration(); },
       "invalid ReportInterval '0s' for PackageVulnerabilities: must be at least 1s"},
      {[](auto& s) { s.ReportIdleTimeout = Duration(); },
       "invalid ReportIdleTimeout '0s' for PackageVulnerabilities: must be greater than 0"},
      {[](auto& s) { s.MaxPageBytes = 8388609; },
       "invalid MaxPageBytes '8388609' for PackageVulnerabilities: must be between 1 and 8388608"},
      {[](auto& s) { s.MaxLineBytes = s.MaxPageBytes + 1; },
       "invalid MaxLineBytes '1048577' for PackageVulnerabilities: must be between 1 and MaxPageBytes (1048576)"},
      {[](auto& s) { s.CommitBatchPause = Seconds(-1); },
       "invalid CommitBatchPause '-1s' for PackageVulnerabilities: must not be negative"},
      {[](auto& s) { s.CommitMaxRows = 0; },
       "invalid CommitMaxRows '0' for PackageVulnerabilities: must be between 1 and 2147483647"},
      {[](auto& s) { s.MaxStagedBytes = 1; },
       "invalid MaxStagedBytes '1' for PackageVulnerabilities: must be at least MaxPageBytes (1048576)"},
  };
  // Each case starts from fresh defaults, so only its own change can trip a check.
  for (const Case& c : cases) {
    PackageVulnerabilitiesConfig settings;
    c.change(settings);
    EXPECT_THAT(ValidatePackageVulnerabilitiesCheckin(settings), IsErrorWith(c.error));
  }
}

TEST(ScopeMappingTest, ForProviderSelectsByProviderIgnoringCase) {
  const GroupToScopeMappingMap mappings = {
      {"plain", {.Group = "g", .Provider = {}, .Scope = {"a"}}},
      {"okta", {.Group = "g", .Provider = {"ÖKTA", "other"}, .Scope = {"b"}}},
      {"azure", {.Group = "g", .Provider = {"azure"}, .Scope = {"c"}}},
  };
  // An empty provider selects only the mapping with no Provider list.
  EXPECT_THAT(ForProvider(mappings, ""), ElementsAre(Key("plain")));
  // Case folding covers non-ASCII letters, so the lowercase umlaut matches the uppercase one.
  EXPECT_THAT(ForProvider(mappings, "ökta"), ElementsAre(Key("okta")));
  // Role mappings follow the same rule.
  EXPECT_THAT(ForProvider(RoleToScopeMappingMap{{"r", {.Role = "r", .Provider = {"Azure"}, .Scope = {}}}}, "AZURE"),
              ElementsAre(Key("r")));
}

TEST(BootstrapTest, KeyThatDoesNotDecodeLeavesBootstrapDisabled) {
  Configuration config = NewDefaultConfiguration();
  config.Bootstrap.PublicKey = "not base64!";
  EXPECT_THAT(config.Bootstrap.ValidatePublicKey(), IsErrorWith(StartsWith("unable to base64 decode public key")));
  // A key that fails to decode leaves no public key.
  EXPECT_EQ(config.Bootstrap.GetPublicKey(), nullptr);

  slog::testing::CaptureLog log;
  const Configuration reloaded = config;
  // Reloading with the same undecodable key logs a debug line and then a warning rather than
  // failing.
  config.Bootstrap.updateReloadableConfig(reloaded);
  EXPECT_THAT(log.Lines(), ElementsAre("DEBUG Updating reloadable bootstrap configuration",
                                       StartsWith("WARN Reloaded bootstrap configuration is invalid error=")));

  config.Bootstrap.Enabled = false;
  // With bootstrap disabled, validation succeeds, but the undecodable key still yields no public
  // key.
  EXPECT_OK(config.Bootstrap.ValidatePublicKey());
  EXPECT_EQ(config.Bootstrap.GetPublicKey(), nullptr);
}

}  // namespace
}  // namespace config
