/*
 * Tests the scope checks at two levels. validateScopes is tested on single strings, with a flag
 * list that enables no gated family. ValidateScopes is tested on a whole configuration that has
 * bad entries in each of the four sections. The second test checks that the findings come back
 * sorted by message and joined into one failure.
 */
#include "config/scope_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "internal/scope_checks.hpp"

namespace config {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsErrorWith;

// Keeps only the message text, so a list of errors can be compared with string matchers.
std::vector<std::string> messages(const std::vector<core::Error>& errors) {
  std::vector<std::string> out;
  for (const core::Error& err : errors) {
    out.push_back(err.message());
  }
  return out;
}

TEST(ValidateScopesTest, EachScopeForm) {
  struct Case {
    const char* scope;
    const char* error;  // empty: accepted
  };
  // An empty expected error means the scope must be accepted; any other value must be the only
  // finding. The flag list {"other_flag"} leaves tenants:admin behind its gate.
  for (const Case& c : {
           Case{"repos:read:", "invalid scope 'repos:read:': no repositories specified"},
           Case{"repos:read:  ", "invalid scope 'repos:read:  ': no repositories specified"},
           Case{"repos:read:cran", ""},
           Case{"repos:read:cran,pypi", ""},
           Case{"repos:read:,", ""},
           Case{"sources:write:", "invalid scope 'sources:write:': no sources specified"},
           Case{"sources:write:cran", ""},
           Case{"repos:read", "invalid scope 'repos:read': not a valid scope"},
           Case{"global:read", "invalid scope 'global:read': not a valid scope"},
           Case{"global", "invalid scope 'global': not a valid scope"},
           Case{"global:admin", ""},
           Case{"blocklist:read", ""},
           Case{"package_insights:admin", ""},
           Case{"package_insights:write",
                "invalid scope 'package_insights:write': only a reporter key or a workload identity trust "
                "can grant "
                "this scope, not OIDC or IdentityFederation"},
           Case{"tenants:admin", "invalid scope 'tenants:admin': requires the tenant_rls feature flag"},
       }) {
    const std::vector<std::string> found = messages(validateScopes({c.scope}, {"other_flag"}));
    if (*c.error == '\0') {
      EXPECT_TRUE(found.empty()) << c.scope;
    } else {
      EXPECT_THAT(found, ::testing::ElementsAre(c.error)) << c.scope;
    }
  }
  // The gate compares flag names exactly, so a flag that differs only in case does not open it.
  EXPECT_TRUE(validateScopes({"tenants:admin"}, {"tenant_rls"}).empty());
  EXPECT_FALSE(validateScopes({"tenants:admin"}, {"Tenant_RLS"}).empty());
}

TEST(ValidateScopesTest, FindingsOfAllSectionsSortedAndJoined) {
  Configuration config = NewDefaultConfiguration();
  EXPECT_OK(ValidateScopes(config));
  // Bad entries are added in an order unlike the expected one, and the expected text follows the
  // sort by message. The empty group mapping gives the one finding that names no scope.
  config.IdentityFederation["zeta"].Scope = {"global:admin", "bad:one"};
  config.IdentityFederation["alpha"].Scope = {"worse"};
  config.OpenIDConnect.Scope = {"tenants:admin"};
  config.GroupToScopeMapping["admins"] = {};
  config.RoleToScopeMapping["readers"].Scope = {"repos:read:"};
  auto result = ValidateScopes(config);
  EXPECT_THAT(
      result,
      IsErrorWith("GroupToScopeMapping[admins] must have at least one scope\n"
                  "IdentityFederation[alpha].Scope validation failed: invalid scope 'worse': not a valid "
                  "scope\n"
                  "IdentityFederation[zeta].Scope validation failed: invalid scope 'bad:one': not a valid "
                  "scope\n"
                  "OpenIDConnect.Scope validation failed: invalid scope 'tenants:admin': requires the "
                  "tenant_rls feature flag\n"
                  "RoleToScopeMapping[readers].Scope validation failed: invalid scope 'repos:read:': no "
                  "repositories specified"));
  ASSERT_FALSE(result.has_value());
  // Five findings go in and five joined parts come out, so sorting and joining drop none.
  EXPECT_EQ(result.error().joined().size(), 5u);
}

}  // namespace
}  // namespace config
