/*
 * Checks every scope that the OpenIDConnect, IdentityFederation, GroupToScopeMapping and
 * RoleToScopeMapping sections may grant. validateScopes sorts each string into the first form it
 * matches: a repository-read prefix, a sources-write prefix, the one scope these sections may not
 * grant, or the fixed list with its feature-flag gates. It returns one error per bad string.
 * ValidateScopes runs it over all four sections, puts the section name in front of each finding,
 * and returns the findings sorted by message as one failure.
 */
#include "config/scope_checks.hpp"

#include <algorithm>

#include "auth/scopes/scopes.hpp"
#include "config/configuration.hpp"
#include "core/text.hpp"
#include "internal/scope_checks.hpp"

namespace config {
namespace {

// A list after its prefix names nothing when it is one piece of white space.
bool namesNothing(std::string_view list) {
  // A comma anywhere counts as naming something, so "repos:read:," passes while "repos:read:  "
  // fails.
  return list.find(',') == std::string_view::npos && core::trim_space(list).empty();
}

// Adds one finding for each mapping with no scopes and one wrapped finding per bad scope; an empty
// mapping gives only the first, since there is nothing to check.
template <class Mappings>
void checkMappings(const char* section, const Mappings& mappings, const std::vector<std::string>& flags,
                   std::vector<core::Error>& findings) {
  for (const auto& [name, mapping] : mappings) {
    if (mapping.Scope.empty()) {
      findings.push_back(core::errorf("{}[{}] must have at least one scope", section, name));
    }
    for (const core::Error& err : validateScopes(mapping.Scope, flags)) {
      findings.push_back(core::wrapf(err, "{}[{}].Scope validation failed: {}", section, name, err));
    }
  }
}

}  // namespace

std::vector<core::Error> validateScopes(const std::vector<std::string>& scope_list,
                                        const std::vector<std::string>& enabled_flags) {
  std::vector<core::Error> errors;
  for (const std::string& scope : scope_list) {
    const std::string_view text = scope;
    // Prefixed forms carry a list, so they are matched by prefix before the exact-name checks; the
    // test shows "repos:read" alone matching neither prefix and ending as not a valid scope.
    if (text.starts_with(scopes::kReposReadPrefix)) {
      if (namesNothing(text.substr(scopes::kReposReadPrefix.size()))) {
        errors.push_back(core::errorf("invalid scope '{}': no repositories specified", scope));
      }
    } else if (text.starts_with(scopes::kSourcesWritePrefix)) {
      if (namesNothing(text.substr(scopes::kSourcesWritePrefix.size()))) {
        errors.push_back(core::errorf("invalid scope '{}': no sources specified", scope));
      }
    } else if (text == scopes::kPackageInsightsWrite) {
      // This check runs before the fixed-scope lookup, so this exact scope is always refused for
      // the sections checked here.
      errors.push_back(
          core::errorf("invalid scope '{}': only a reporter key or a workload identity trust can grant this "
                       "scope, not OIDC or "
                       "IdentityFederation",
                       scope));
    } else if (scopes::FixedScopes().contains(text)) {
      // A fixed scope whose family has an entry in GatedFamilies needs that entry's flag in
      // enabled_flags, compared exactly, so tenants:admin passes with tenant_rls but not with
      // Tenant_RLS.
      const auto gated = scopes::GatedFamilies().find(scopes::FamilyOf(text));
      if (gated != scopes::GatedFamilies().end() &&
          std::ranges::find(enabled_flags, gated->second) == enabled_flags.end()) {
        errors.push_back(
            core::errorf("invalid scope '{}': requires the {} feature flag", scope, gated->second));
      }
    } else {
      errors.push_back(core::errorf("invalid scope '{}': not a valid scope", scope));
    }
  }
  return errors;
}

core::Status ValidateScopes(const Configuration& config) {
  const std::vector<std::string>& flags = config.FeatureFlags.Enabled;
  std::vector<core::Error> findings;
  for (const core::Error& err : validateScopes(config.OpenIDConnect.Scope, flags)) {
    findings.push_back(core::wrapf(err, "OpenIDConnect.Scope validation failed: {}", err));
  }
  for (const auto& [name, provider] : config.IdentityFederation) {
    for (const core::Error& err : validateScopes(provider.Scope, flags)) {
      findings.push_back(core::wrapf(err, "IdentityFederation[{}].Scope validation failed: {}", name, err));
    }
  }
  checkMappings("GroupToScopeMapping", config.GroupToScopeMapping, flags, findings);
  checkMappings("RoleToScopeMapping", config.RoleToScopeMapping, flags, findings);
  // The sort key is the full message with its section prefix, so findings come out grouped by
  // section name in alphabetical order; the stable sort keeps equal messages in the order they
  // were collected.
  std::ranges::stable_sort(findings, {},
                           [](const core::Error& err) -> const std::string& { return err.message(); });
  // With findings, the failure carries all of them joined, one per line as the test shows; with
  // none, the status is success.
  if (auto joined = core::join(std::move(findings))) {
    return core::fail(*std::move(joined));
  }
  return {};
}

}  // namespace config
