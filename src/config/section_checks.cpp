/*
 * Checks and normalizes single parts of the configuration: the access-log format, the Git host
 * allowlist, the janitor's eviction settings and the Ledgrave section. Host entries go through
 * normalizeAllowedHost, which refuses URL-like forms and keeps anything inet_pton parses as an
 * address. Any other entry it checks label by label and then lower-cases. The janitor check parses
 * the comma-separated evicted classes, moves a plain EvictionPolicy entry into the default policy
 * and compiles each non-empty exception pattern with RE2. Each validator returns at its first
 * failure.
 */
#include "config/section_checks.hpp"

#include <algorithm>

#include <arpa/inet.h>
#include <re2/re2.h>

#include "config/configuration.hpp"
#include "config/startup.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "internal/section_checks.hpp"

namespace config {
namespace {

// Limits in bytes, as size() counts them: one for a whole host name and one for a single
// dot-separated label.
constexpr std::size_t kMaxHostName = 253;
constexpr std::size_t kMaxLabel = 63;
// Written into Ledgrave.LogOTLPPort when the section is enabled and the port is left at 0.
constexpr std::int64_t kDefaultLedgraveOTLPPort = 5220;
// The host the hints of the Git checks show.
constexpr std::string_view kExampleHost = "github.com";

// Classes whose files are never evicted.
constexpr std::string_view kKeptClasses[] = {"launcher", "packages", "persistent"};

bool isIPAddress(std::string_view text) {
  // inet_pton needs a NUL-terminated string, hence the copy; 16 bytes holds an IPv6 address, the
  // larger of the two forms.
  const std::string copy(text);
  unsigned char buffer[16];
  return inet_pton(AF_INET, copy.c_str(), buffer) == 1 || inet_pton(AF_INET6, copy.c_str(), buffer) == 1;
}

bool isKeptClass(std::string_view name) {
  return std::ranges::find(kKeptClasses, name) != std::end(kKeptClasses);
}

bool isLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

core::Status validateLabel(std::string_view label) {
  if (label.empty()) {
    return core::fail("the host name has an empty label (a leading, trailing, or doubled `.`)");
  }
  if (label.size() > kMaxLabel) {
    return core::fail("the label `{}` is longer than {} characters", label, kMaxLabel);
  }
  if (label.front() == '-' || label.back() == '-') {
    return core::fail("the label `{}` cannot start or end with `-`", label);
  }
  for (std::string_view rest = label; !rest.empty();) {
    // The rune is decoded only to size the character, so a multi-byte character is quoted whole in
    // the message while the ASCII tests look at its first byte alone; "café" stops at the two-byte
    // é.
    const core::Rune rune = core::decode_rune(rest);
    const std::string_view character = rest.substr(0, static_cast<std::size_t>(rune.size));
    if (static_cast<unsigned char>(rest.front()) >= 0x80) {
      return core::fail("the host name contains the non-ASCII character `{}`; use its punycode (`xn--`) form",
                        character);
    }
    if (!isLabelChar(rest.front())) {
      return core::fail("the host name contains the invalid character `{}`", character);
    }
    rest.remove_prefix(static_cast<std::size_t>(rune.size));
  }
  return {};
}

}  // namespace

core::Result<std::string> ValidateAccessLogFormat(std::string_view format) {
  // Matching ignores case and the lower-case form is returned for storage, so "COMMON" gives
  // "common".
  std::string lower = core::to_lower(format);
  if (lower == "common" || lower == "combined") {
    return lower;
  }
  return core::fail("invalid AccessLogFormat value {}, use \"common\" or \"combined\".", format);
}

core::Status validateHostname(std::string_view host) {
  // The total length is checked first: 63+1+63+1+63+1+61 = 253 bytes passes, and one more byte
  // fails here before any label is looked at.
  if (host.size() > kMaxHostName) {
    return core::fail("a host name cannot be longer than {} characters", kMaxHostName);
  }
  std::size_t from = 0;
  while (true) {
    const std::size_t dot = host.find('.', from);
    // Each piece between dots is one label. A leading, trailing or doubled dot gives an empty
    // piece, which validateLabel refuses, so "a..b" fails on its second label.
    CORE_TRY(validateLabel(
        host.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from)));
    if (dot == std::string_view::npos) {
      return {};
    }
    from = dot + 1;
  }
}

core::Result<std::string> normalizeAllowedHost(std::string_view entry) {
  const std::string_view host = core::trim_space(entry);
  if (host.empty()) {
    return core::fail("the entry is empty; remove the line or give it a host");
  }
  if (host.find("://") != std::string_view::npos) {
    return core::fail("specify a bare host, with no scheme (`{0}`, not `https://{0}`)", kExampleHost);
  }
  if (host.find_first_of(" \t") != std::string_view::npos) {
    return core::fail("a host cannot contain whitespace; use one AllowedHost line per host");
  }
  if (host.find('/') != std::string_view::npos) {
    return core::fail(
        "specify a bare host, with no path (`{0}`, not `{0}/org`); the allowlist matches on host alone",
        kExampleHost);
  }
  if (host.find('@') != std::string_view::npos) {
    return core::fail("specify a bare host, with no user information (`{0}`, not `git@{0}`)", kExampleHost);
  }
  if (host.find('*') != std::string_view::npos) {
    return core::fail("wildcards are not supported; list each host on its own AllowedHost line");
  }
  if (host.starts_with('[')) {
    if (host.size() < 2 || !host.ends_with(']')) {
      return core::fail("the bracketed IPv6 address is missing its closing `]`");
    }
    const std::string_view inside = host.substr(1, host.size() - 2);
    if (!isIPAddress(inside)) {
      return core::fail("`{}` is not a valid IPv6 address", inside);
    }
    return core::to_lower(inside);
  }
  // Bare addresses are taken before the colon test, so IPv6 text passes while any other entry with
  // a colon is read as host:port.
  if (isIPAddress(host)) {
    return core::to_lower(host);
  }
  if (host.find(':') != std::string_view::npos) {
    return core::fail(
        "specify a bare host, with no port (`{0}`, not `{0}:443`); the port is ignored when matching",
        kExampleHost);
  }
  CORE_TRY(validateHostname(host));
  return core::to_lower(host);
}

core::Status ValidateGitAllowedHosts(Configuration& config) {
  for (std::string& entry : config.Git.AllowedHost) {
    auto normal = normalizeAllowedHost(entry);
    if (!normal) {
      return core::fail(core::wrapf(normal.error(), "invalid Git.AllowedHost entry {}: {}",
                                    core::quote(entry), normal.error()));
    }
    entry = *std::move(normal);
  }
  return {};
}

core::Status reloadGitAllowedHosts(Configuration& config, const Reread& reread) {
  // The reread runs inside the callback given to reloadList, so the newly read entries are
  // validated and normalized within the reload.
  return reloadList(config.Git.AllowedHost, [&]() -> core::Status {
    CORE_TRY(reread());
    return ValidateGitAllowedHosts(config);
  });
}

core::Status checkExceptions(const std::vector<std::string>& patterns, std::string_view policy) {
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) {
      continue;
    }
    // RE2::Quiet keeps RE2 from logging the parse error itself; the failure message names either
    // the default policy or the named one.
    RE2 compiled(pattern, RE2::Quiet);
    if (!compiled.ok()) {
      const std::string where = policy.empty() ? "[EvictionPolicy] Exceptions"
                                               : fmt::format("[EvictionPolicy \"{}\"] Exceptions", policy);
      return core::fail("{} contains a value that cannot be parsed as a regular expression: '{}'", where,
                        pattern);
    }
  }
  return {};
}

core::Status ValidateJanitorSettings(Configuration& config) {
  std::string_view classes = config.Server.EvictedStorageClasses;
  while (true) {
    const std::size_t comma = classes.find(',');
    // Each item is trimmed and lower-cased before lookup, so "CRAN , PyPI" is read as cran and
    // pypi. An empty setting or a trailing comma leaves an empty item, which the test expects to
    // be refused.
    const std::string item = core::to_lower(core::trim_space(classes.substr(0, comma)));
    if (!StorageClasses().contains(item)) {
      return core::fail("'{}' is not a valid storage class for Server.EvictedStorageClasses", item);
    }
    if (isKeptClass(item)) {
      return core::fail("Server.EvictedStorageClasses may not contain the '{}' storage class", item);
    }
    if (comma == std::string_view::npos) {
      break;
    }
    classes.remove_prefix(comma + 1);
  }
  // The plain entry is copied into the default policy and erased, so the loop below never sees it;
  // a second call finds no such entry and leaves the default as it was set.
  if (auto plain = config.EvictionPolicy.find(""); plain != config.EvictionPolicy.end()) {
    config.Default_EvictionPolicy = plain->second;
    config.EvictionPolicy.erase(plain);
  }
  CORE_TRY(checkExceptions(config.Default_EvictionPolicy.Exceptions, ""));
  for (const auto& [name, policy] : config.EvictionPolicy) {
    // Policy names are looked up as written, without the lower-casing applied to the evicted
    // classes above.
    if (!StorageClasses().contains(name)) {
      return core::fail("'{}' is not a valid storage class for [EvictionPolicy]", name);
    }
    if (isKeptClass(name)) {
      return core::fail("[EvictionPolicy] may not contain an entry for the '{}' storage class", name);
    }
    CORE_TRY(checkExceptions(policy.Exceptions, name));
  }
  return {};
}

core::Status validateLedgrave(Configuration& config) {
  LedgraveConfig& ledgrave = config.Ledgrave;
  if (!ledgrave.Enabled) {
    return {};
  }
  // The default port is filled in before the checks below, so it is set even when one of them
  // fails.
  if (ledgrave.LogOTLPPort == 0) {
    ledgrave.LogOTLPPort = kDefaultLedgraveOTLPPort;
  }
  if (!config.Metrics.Enabled) {
    return core::fail("Metrics.Enabled must be true when Ledgrave.Enabled is true");
  }
  // An empty StorageAccess skips the value check.
  if (!ledgrave.StorageAccess.value.empty() && !ledgrave.StorageAccess.IsValid()) {
    return core::fail("Ledgrave.StorageAccess must be one of 'all', 'group', or 'owner', got '{}'",
                      ledgrave.StorageAccess.value);
  }
  if (ledgrave.S3Enabled && ledgrave.S3Bucket.empty()) {
    return core::fail("Ledgrave.S3Bucket is required when Ledgrave.S3Enabled is true");
  }
  return {};
}

}  // namespace config
