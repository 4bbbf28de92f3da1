#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Scopes are texts "<family>:<permission>", some followed by a list.
namespace scopes {

// What a scope family allows.
struct Scope {
  std::vector<std::string> Permissions;
  bool Sources = false;       // scopes of the family name sources
  bool Repositories = false;  // scopes of the family name repositories
};

// The list-carrying forms: the prefix, then comma-separated names.
inline constexpr std::string_view kReposReadPrefix = "repos:read:";
inline constexpr std::string_view kSourcesWritePrefix = "sources:write:";
// Granted only by a reporter key or a workload identity trust.
inline constexpr std::string_view kPackageInsightsWrite = "package_insights:write";

// Builds the tables below.
void Init();

// Family name to what it allows: "metadata" reads.
const std::map<std::string, Scope, std::less<>>& Families();

// The complete scopes a login provider may grant as they stand.
const std::set<std::string, std::less<>>& FixedScopes();

// Families usable only with a feature flag: "tenants" needs "tenant_rls".
const std::map<std::string, std::string, std::less<>>& GatedFamilies();

// Family to its permission: "package_insights" is "admin".
const std::map<std::string, std::string, std::less<>>& FamilyPermissions();

// The family of a scope: the text before its first colon, or all of it.
std::string_view FamilyOf(std::string_view scope);

}  // namespace scopes
