#include "auth/scopes/scopes.hpp"

namespace scopes {

void Init() {
  Families();
  FixedScopes();
  GatedFamilies();
  FamilyPermissions();
}

const std::map<std::string, Scope, std::less<>>& Families() {
  static const std::map<std::string, Scope, std::less<>> kFamilies = {
      {"metadata", Scope{.Permissions = {"read"}, .Sources = false, .Repositories = false}}};
  return kFamilies;
}

const std::set<std::string, std::less<>>& FixedScopes() {
  static const std::set<std::string, std::less<>> kScopes = {
      "metadata:admin",    "global:admin",           "blocklist:admin", "blocklist:read",
      "credentials:admin", "package_requests:admin", "tenants:admin",   "package_insights:admin"};
  return kScopes;
}

const std::map<std::string, std::string, std::less<>>& GatedFamilies() {
  static const std::map<std::string, std::string, std::less<>> kGated = {{"tenants", "tenant_rls"}};
  return kGated;
}

const std::map<std::string, std::string, std::less<>>& FamilyPermissions() {
  static const std::map<std::string, std::string, std::less<>> kPermissions = {{"package_insights", "admin"}};
  return kPermissions;
}

std::string_view FamilyOf(std::string_view scope) {
  return scope.substr(0, scope.find(':'));
}

}  // namespace scopes
