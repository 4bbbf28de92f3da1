/*
 * Validates identity settings: the OpenID Connect audience and client secret, federated providers'
 * claim patterns, product trusts, package-vulnerability instances and limits, and scope-mapping
 * providers. Claim patterns are compiled with RE2 and anchored so they must match a whole claim.
 * Cross-section checks walk maps in key order and return on the first failure, so the first
 * failing entry by name decides the error. Messages naming two sections sort the names.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "config/identity_config.hpp"
#include "config/mail_config.hpp"
#include "core/text.hpp"
#include "slog/logger.hpp"
#include "util/url.hpp"

namespace config {
namespace {

constexpr std::int64_t kMaxPageBytesLimit = 8388608;
constexpr std::int64_t kCommitMaxRowsLimit = 2147483647;
// Fewer staged pages than this logs a warning but does not fail validation.
constexpr std::int64_t kStagedPagesWanted = 2000;

// With error logging off, a bad pattern gives an RE2 whose ok() is false instead of a log line, so
// callers must check ok() before matching.
std::shared_ptr<const RE2> compile(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  return std::make_shared<const RE2>(pattern, options);
}

// The non-capturing group makes both anchors apply to the whole alternation: "a|b" becomes
// "^(?:a|b)$", which matches only "a" or "b", whereas "^a|b$" would match any text that starts
// with a.
std::string anchored(std::string_view pattern) { return fmt::format("^(?:{})$", pattern); }

core::Status compiles(std::string_view pattern) {
  const auto re = compile(pattern);
  if (!re->ok()) {
    return core::fail("error parsing regexp: {}: `{}`", re->error(), re->error_arg());
  }
  return {};
}

// An absolute request URI: a scheme, then an authority or an absolute path.
bool isAbsoluteURL(std::string_view text) {
  // A relative reference such as "/v", or a bare word such as "issuer", is refused, either because
  // parsing fails or because no scheme is found.
  const auto url = util::URL::Parse(text);
  return url && !url->Scheme().empty();
}

// The text with every character replaced by its simple case folding.
std::string foldCase(std::string_view text) {
  // Works on raw UTF-8 with ICU macros; U8_NEXT advances i even over a malformed sequence and
  // reports it as a negative code point.
  std::string folded;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    if (c < 0) {
      // Each malformed sequence becomes '?', so two different malformed inputs can fold to the
      // same text.
      folded.push_back('?');
      continue;
    }
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, f);
    folded.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return folded;
}

// Puts two names in lexicographic order, so a duplicate error names them the same way whichever
// was met first.
std::pair<std::string, std::string> ordered(std::string a, std::string b) {
  if (b < a) {
    std::swap(a, b);
  }
  return {std::move(a), std::move(b)};
}

}  // namespace

// QuoteMeta escapes the client id so it matches only itself: for "app.v1+x" the dot and plus are
// literal, and "appXv11x" does not match.
core::Status OpenIDConnectConfig::ValidateAudience() const { return compiles("^" + RE2::QuoteMeta(ClientId) + "$"); }

std::shared_ptr<const RE2> OpenIDConnectConfig::AudienceRegex() const {
  return compile("^" + RE2::QuoteMeta(ClientId) + "$");
}

core::Result<std::string> OpenIDConnectConfig::LoadClientSecret(const hvkey::crypt::Key* key) const {
  // A copy, so reading the file never changes this configuration's ClientSecret.
  EncryptedString secret = ClientSecret;
  if (!ClientSecret.IsSet() && !ClientSecretFile.empty()) {
    std::ifstream in(ClientSecretFile, std::ios::binary);
    if (!in.is_open()) {
      return core::fail("OIDC Configuration: Could not load the ClientSecretFile: open {}: {}", ClientSecretFile,
                        std::strerror(errno));
    }
    std::ostringstream content;
    content << in.rdbuf();
    // Surrounding whitespace is trimmed, so a trailing newline in the file is not part of the
    // secret. Location is pointed at the file setting so a decrypt notice names it.
    secret.SetValue(std::string(core::trim_space(content.str())));
    secret.Location = "OpenIDConnect.ClientSecretFile";
  } else if (ClientSecret.IsSet() && !ClientSecretFile.empty()) {
    return core::fail("OIDC Configuration: Both ClientSecret and ClientSecretFile are defined; use only one");
  }
  // Having neither source set gives an empty secret, not an error.
  if (!secret.IsSet()) {
    return std::string();
  }
  // Stored plain text comes back as is, with a notice from TryDecrypt; a null key returns the text
  // unchanged.
  return secret.TryDecrypt(key);
}

// The raw pattern is tried first, so a plain syntax error is reported without the anchoring
// wording. Only a pattern that compiles alone but not inside the anchor group gets the "cannot be
// anchored" message.
core::Status validateClaimPattern(std::string_view pattern) {
  CORE_TRY(compiles(pattern));
  if (const core::Status whole = compiles(anchored(pattern)); !whole) {
    return core::fail(core::wrapf(whole.error(), "cannot be anchored to match the whole claim: {}", whole.error()));
  }
  return {};
}

core::Status IdentityFederationConfig::ValidateAudience() const {
  if (Audience.empty()) {
    return core::fail("required Audience claim is missing");
  }
  return validateClaimPattern(Audience);
}

core::Status IdentityFederationConfig::ValidateSubject() const {
  if (Subject.empty()) {
    return core::fail("required Subject claim is missing");
  }
  return validateClaimPattern(Subject);
}

// Compiled anchored, so "repo:org/.*" matches "repo:org/x" but not "xrepo:org/x"; the result is
// not ok() when the pattern is invalid.
std::shared_ptr<const RE2> IdentityFederationConfig::AudienceRegex() const { return compile(anchored(Audience)); }

std::shared_ptr<const RE2> IdentityFederationConfig::SubjectRegex() const { return compile(anchored(Subject)); }

core::Status ValidateIdentityFederation(const std::map<std::string, IdentityFederationConfig>& providers) {
  // The first provider seen with each audience and subject.
  std::map<std::pair<std::string, std::string>, std::string> seen;
  for (const auto& [name, provider] : providers) {
    if (const core::Status audience = provider.ValidateAudience(); !audience) {
      return core::fail(
          core::wrapf(audience.error(), "invalid Audience claim for provider '{}': {}", name, audience.error()));
    }
    if (const core::Status subject = provider.ValidateSubject(); !subject) {
      return core::fail(
          core::wrapf(subject.error(), "invalid Subject claim for provider '{}': {}", name, subject.error()));
    }
    // The key is the pattern texts, not the issuer. Providers with different issuers but identical
    // Audience and Subject text still clash, while patterns that differ in text but match the same
    // claims do not.
    const auto [it, added] = seen.try_emplace({provider.Audience, provider.Subject}, name);
    if (!added) {
      const auto [first, second] = ordered(it->second, name);
      return core::fail(
          "an Audience claim of '{}' and Subject claim of '{}' is duplicated by Federated Identity Providers '{}' "
          "and '{}'",
          provider.Audience, provider.Subject, first, second);
    }
  }
  return {};
}

// For each trust in name order, the issuer must be an absolute URL and Subject and Audience must
// be non-empty. No provider with exactly the same Issuer text may have an audience pattern that
// fully matches the trust's audience.
core::Status ValidateKavelProductTrust(const std::map<std::string, KavelProductTrustConfig>& trusts,
                                       const std::map<std::string, IdentityFederationConfig>& providers) {
  for (const auto& [name, trust] : trusts) {
    if (!isAbsoluteURL(trust.Issuer)) {
      return core::fail("KavelProductTrust '{}': Issuer must be an absolute URL", name);
    }
    if (trust.Subject.empty() || trust.Audience.empty()) {
      return core::fail("KavelProductTrust '{}': Subject and Audience are required", name);
    }
    for (const auto& [provider_name, provider] : providers) {
      if (provider.Issuer != trust.Issuer) {
        continue;
      }
      const auto audience = provider.AudienceRegex();
      // A provider whose audience pattern does not compile is passed over here rather than failing
      // this check.
      if (audience->ok() && RE2::FullMatch(trust.Audience, *audience)) {
        return core::fail(
            "KavelProductTrust '{}': Audience '{}' also matches IdentityFederation '{}' for the same issuer; use a "
            "distinct audience",
            name, trust.Audience, provider_name);
      }
    }
  }
  return {};
}

core::Status ValidatePackageVulnerabilitiesInstances(
    const std::map<std::string, PackageVulnerabilitiesInstanceConfig>& instances,
    const std::map<std::string, KavelProductTrustConfig>& trusts) {
  std::map<std::string, std::string> trust_owner;  // trust -> instance
  // Per instance, in name order, the checks are: product name, absolute URL and push-only
  // direction. For instances with a Trust, they then check the product, that the named trust
  // exists, and that no other instance uses it.
  for (const auto& [name, instance] : instances) {
    // The comparison is exact, so a capitalised product name is refused.
    if (instance.Product != "vantor" && instance.Product != "tillery") {
      return core::fail("invalid Product '{}' for PackageVulnerabilities instance '{}': must be vantor or tillery",
                        instance.Product, name);
    }
    if (!isAbsoluteURL(instance.URL)) {
      return core::fail("invalid URL for PackageVulnerabilities instance '{}': must be an absolute URL", name);
    }
    if (!instance.Direction.empty() && instance.Direction != "push") {
      return core::fail(
          "invalid Direction '{}' for PackageVulnerabilities instance '{}': Wendry no longer polls instances, so the "
          "reporter must push; delete the Direction line and see the Package Vulnerabilities upgrade note",
          instance.Direction, name);
    }
    if (instance.Trust.empty()) {
      continue;
    }
    if (instance.Product != "vantor") {
      return core::fail(
          "invalid Trust for PackageVulnerabilities instance '{}': Trust is supported for vantor only; a {} instance "
          "pushes with a reporter key",
          name, instance.Product);
    }
    if (!trusts.contains(instance.Trust)) {
      return core::fail(
          "invalid Trust '{}' for PackageVulnerabilities instance '{}': no KavelProductTrust section has that name",
          instance.Trust, name);
    }
    // trust_owner maps each referenced trust to the first instance naming it, so a second
    // reference to the same trust fails.
    const auto [it, added] = trust_owner.try_emplace(instance.Trust, name);
    if (!added) {
      const auto [first, second] = ordered(it->second, name);
      return core::fail(
          "KavelProductTrust '{}' is referenced by PackageVulnerabilities instances '{}' and '{}': each trust "
          "identifies exactly one instance",
          instance.Trust, first, second);
    }
  }
  // Reached only when every Trust passed the checks above. Any instance still using one then
  // fails, naming the smallest owner name: with z using t2 and y using t1, y is reported.
  if (!trust_owner.empty()) {
    const auto smallest = std::ranges::min_element(trust_owner, {}, [](const auto& entry) { return entry.second; });
    return core::fail(
        "invalid Trust for PackageVulnerabilities instance '{}': workload identity is not available in this release; "
        "remove Trust and authenticate with a reporter key",
        smallest->second);
  }
  return {};
}

// Checks run in a fixed order and the first failure returns, so when several fields are bad only
// the first is named.
core::Status ValidatePackageVulnerabilitiesCheckin(PackageVulnerabilitiesConfig settings) {
  const PackageVulnerabilitiesConfig& s = settings;
  const auto second = Seconds(1);
  if (s.CheckinInterval < second) {
    return core::fail("invalid CheckinInterval '{}' for PackageVulnerabilities: must be at least 1s",
                      s.CheckinInterval.String());
  }
  // A zero or negative lease skips this comparison and is refused by the positive check below
  // instead.
  if (s.ReportLease > Duration() && s.CheckinInterval >= s.ReportLease) {
    return core::fail(
        "invalid CheckinInterval '{}' for PackageVulnerabilities: must be shorter than ReportLease '{}', or the lease "
        "lapses before the reporter can renew it",
        s.CheckinInterval.String(), s.ReportLease.String());
  }
  if (s.ReportInterval < second) {
    return core::fail("invalid ReportInterval '{}' for PackageVulnerabilities: must be at least 1s",
                      s.ReportInterval.String());
  }
  // Each of these must be strictly positive; a zero value fails with its own name in the message.
  const struct {
    const char* name;
    Duration value;
  } positive[] = {{"ReportLease", s.ReportLease},
                  {"ReportIdleTimeout", s.ReportIdleTimeout},
                  {"ReportMaxAge", s.ReportMaxAge},
                  {"CommitMaxDuration", s.CommitMaxDuration}};
  for (const auto& [name, value] : positive) {
    if (value <= Duration()) {
      return core::fail("invalid {} '{}' for PackageVulnerabilities: must be greater than 0", name, value.String());
    }
  }
  if (s.MaxPageBytes < 1 || s.MaxPageBytes > kMaxPageBytesLimit) {
    return core::fail("invalid MaxPageBytes '{}' for PackageVulnerabilities: must be between 1 and {}",
                      s.MaxPageBytes, kMaxPageBytesLimit);
  }
  if (s.MaxPageLines <= 0) {
    return core::fail("invalid MaxPageLines '{}' for PackageVulnerabilities: must be greater than 0", s.MaxPageLines);
  }
  // MaxPageBytes is already known to be in range here, so it is a usable upper bound for
  // MaxLineBytes.
  if (s.MaxLineBytes < 1 || s.MaxLineBytes > s.MaxPageBytes) {
    return core::fail("invalid MaxLineBytes '{}' for PackageVulnerabilities: must be between 1 and MaxPageBytes ({})",
                      s.MaxLineBytes, s.MaxPageBytes);
  }
  if (s.CommitConcurrency <= 0) {
    return core::fail("invalid CommitConcurrency '{}' for PackageVulnerabilities: must be at least 1",
                      s.CommitConcurrency);
  }
  if (s.CommitBatchRows <= 0) {
    return core::fail("invalid CommitBatchRows '{}' for PackageVulnerabilities: must be at least 1", s.CommitBatchRows);
  }
  if (s.CommitBatchPause < Duration()) {
    return core::fail("invalid CommitBatchPause '{}' for PackageVulnerabilities: must not be negative",
                      s.CommitBatchPause.String());
  }
  if (s.CommitMaxRows < 1 || s.CommitMaxRows > kCommitMaxRowsLimit) {
    return core::fail("invalid CommitMaxRows '{}' for PackageVulnerabilities: must be between 1 and {}",
                      s.CommitMaxRows, kCommitMaxRowsLimit);
  }
  if (s.MaxStagedBytes < s.MaxPageBytes) {
    return core::fail("invalid MaxStagedBytes '{}' for PackageVulnerabilities: must be at least MaxPageBytes ({})",
                      s.MaxStagedBytes, s.MaxPageBytes);
  }
  // MaxPageBytes is at least 1 here, so the division is defined. 1073741824 staged bytes over
  // 1048576-byte pages give 1024 pages, under 2000, so a warning is logged and validation still
  // passes.
  if (const std::int64_t pages = s.MaxStagedBytes / s.MaxPageBytes; pages < kStagedPagesWanted) {
    slog::Default().Warn(
        "PackageVulnerabilities MaxStagedBytes holds fewer pages than a report may send; larger reports will be "
        "refused",
        "maxStagedBytes", s.MaxStagedBytes, "pages", pages, "maxPageBytes", s.MaxPageBytes);
  }
  return {};
}

// With no providers listed, a mapping belongs only to the empty provider name. Otherwise names
// compare after simple case folding, so "ÖKTA" matches "ökta".
bool belongsToProvider(const std::vector<std::string>& providers, std::string_view provider) {
  if (providers.empty()) {
    return provider.empty();
  }
  const std::string wanted = foldCase(provider);
  return std::ranges::any_of(providers, [&](const std::string& name) { return foldCase(name) == wanted; });
}

}  // namespace config
