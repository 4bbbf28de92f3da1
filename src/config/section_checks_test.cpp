/*
 * Tests the section checks through their normal forms and exact error texts. The allowlist tests
 * pair each entry with its stored form or its refusal and compare address handling with inet_pton
 * directly. They also follow the list through a failed check and through reloads. The janitor and
 * Ledgrave tests change one setting at a time on a default configuration, so each call trips the
 * next check in order.
 */
#include "config/section_checks.hpp"

#include <arpa/inet.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "internal/section_checks.hpp"

namespace config {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Both accepted words come back lower-cased; the error quotes the value as it was given.
TEST(AccessLogFormatTest, TwoWordsInAnyCase) {
  EXPECT_THAT(ValidateAccessLogFormat("COMMON"), IsOkAndHolds("common"));
  EXPECT_THAT(ValidateAccessLogFormat("Combined"), IsOkAndHolds("combined"));
  EXPECT_THAT(ValidateAccessLogFormat("Fancy"),
              IsErrorWith("invalid AccessLogFormat value Fancy, use \"common\" or \"combined\"."));
}

TEST(AllowedHostTest, NormalFormsAndRefusals) {
  struct Case {
    std::string entry;
    // The loop branches on error, not on normal: an empty error means the entry must be accepted
    // with exactly this normal form.
    std::string normal;  // empty: refused with `error`
    std::string error;
  };
  // The two long names are 63+1+63+1+63+1+61 = 253 bytes, the largest allowed, and 254 bytes, one
  // past it; the second fails on total length before its labels are looked at.
  const std::vector<Case> cases = {
      {"  Git.Example.COM ", "git.example.com", ""},
      {"[2001:DB8::1]", "2001:db8::1", ""},
      {"[192.0.2.1]", "192.0.2.1", ""},
      {"2001:db8::1", "2001:db8::1", ""},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1", ""},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(61, 'd'),
       std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(61, 'd'),
       ""},
      {"", "", "the entry is empty; remove the line or give it a host"},
      {"https://github.com", "",
       "specify a bare host, with no scheme (`github.com`, not `https://github.com`)"},
      {"a b", "", "a host cannot contain whitespace; use one AllowedHost line per host"},
      {"github.com/org", "",
       "specify a bare host, with no path (`github.com`, not `github.com/org`); the allowlist matches on "
       "host alone"},
      {"git@github.com", "",
       "specify a bare host, with no user information (`github.com`, not `git@github.com`)"},
      {"*.example.com", "", "wildcards are not supported; list each host on its own AllowedHost line"},
      {"[", "", "the bracketed IPv6 address is missing its closing `]`"},
      {"[::1", "", "the bracketed IPv6 address is missing its closing `]`"},
      {"[example.com]", "", "`example.com` is not a valid IPv6 address"},
      {"example.com:443", "",
       "specify a bare host, with no port (`github.com`, not `github.com:443`); the port is ignored when "
       "matching"},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(62, 'd'),
       "", "a host name cannot be longer than 253 characters"},
      {"a..b", "", "the host name has an empty label (a leading, trailing, or doubled `.`)"},
      {std::string(64, 'a') + ".com", "",
       "the label `" + std::string(64, 'a') + "` is longer than 63 characters"},
      {"-a.com", "", "the label `-a` cannot start or end with `-`"},
      {"my_host.com", "", "the host name contains the invalid character `_`"},
      {"caf\xc3\xa9.com", "",
       "the host name contains the non-ASCII character `\xc3\xa9`; use its punycode (`xn--`) form"},
  };
  for (const Case& c : cases) {
    if (c.error.empty()) {
      EXPECT_THAT(normalizeAllowedHost(c.entry), IsOkAndHolds(c.normal)) << c.entry;
    } else {
      EXPECT_THAT(normalizeAllowedHost(c.entry), IsErrorWith(c.error)) << c.entry;
    }
  }
}

// Whatever the platform's address parser takes as an IPv4 or IPv6 address is
// kept as an address; what it refuses falls to the host-name and port rules.
TEST(AllowedHostTest, AddressesAgreeWithInetPton) {
  // The list mixes texts that inet_pton may or may not take, such as out-of-range octets, zone
  // suffixes and too many groups; the test fixes only that the checker agrees with it.
  for (const char* text : {"192.0.2.1", "255.255.255.255", "256.1.1.1", "01.2.3.4", "1.2.3", "::", "::1",
                           "fe80::1%eth0", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9", "::ffff:1.2.3.4",
                           "1::2::3", "2001:DB8::", "0x7f.0.0.1", "1.2.3.4.5"}) {
    unsigned char buffer[16];
    const bool address = inet_pton(AF_INET, text, buffer) == 1 || inet_pton(AF_INET6, text, buffer) == 1;
    auto bare = normalizeAllowedHost(text);
    auto bracketed = normalizeAllowedHost(std::string("[") + text + "]");
    // A bracketed entry must be an address, so its acceptance matches inet_pton exactly. A bare
    // non-address may still pass as a host name or fail on its colon, so only addresses are
    // checked bare.
    EXPECT_EQ(bracketed.has_value(), address) << text;
    if (address) {
      EXPECT_OK(bare) << text;
    }
  }
}

TEST(AllowedHostTest, ListsAreRewrittenAndReloadRestoresOnFailure) {
  Configuration config = NewDefaultConfiguration();
  // The check stops at "bad host": the first entry is already lower-cased and the third is left as
  // written.
  config.Git.AllowedHost = {"A.example.com", "b.example.com", "bad host"};
  EXPECT_THAT(
      ValidateGitAllowedHosts(config),
      IsErrorWith("invalid Git.AllowedHost entry \"bad host\": a host cannot contain whitespace; use one "
                  "AllowedHost line per host"));
  EXPECT_THAT(config.Git.AllowedHost, ElementsAre("a.example.com", "b.example.com", "bad host"));

  config.Git.AllowedHost = {"one", "two", "three"};
  // The reread appends "One" to a list that ends as just "one", so the old entries are gone by the
  // time the reread runs and the new one is normalized.
  ASSERT_OK(reloadGitAllowedHosts(config, [&]() -> core::Status {
    config.Git.AllowedHost.push_back("One");
    return {};
  }));
  EXPECT_THAT(config.Git.AllowedHost, ElementsAre("one"));

  // This reread adds an entry with a scheme, and the failure leaves the list as it was before the
  // reload.
  EXPECT_THAT(reloadGitAllowedHosts(config,
                                    [&]() -> core::Status {
                                      config.Git.AllowedHost.push_back("https://x");
                                      return {};
                                    }),
              IsErrorWith(HasSubstr("with no scheme")));
  EXPECT_THAT(config.Git.AllowedHost, ElementsAre("one"));
}

TEST(JanitorSettingsTest, EvictedClassesAndPolicies) {
  struct Case {
    const char* classes;
    const char* error;
  };
  // An empty setting and a trailing comma both give an empty class name; the refusal of packages
  // shows the name lower-cased.
  for (const Case& c :
       {Case{"", "'' is not a valid storage class for Server.EvictedStorageClasses"},
        Case{"cran,", "'' is not a valid storage class for Server.EvictedStorageClasses"},
        Case{"CRAN , PyPI,binaries", ""},
        Case{"cache,Packages",
             "Server.EvictedStorageClasses may not contain the 'packages' storage "
             "class"},
        Case{"nope", "'nope' is not a valid storage class for Server.EvictedStorageClasses"}}) {
    Configuration config = NewDefaultConfiguration();
    config.Server.EvictedStorageClasses = c.classes;
    if (*c.error == '\0') {
      EXPECT_OK(ValidateJanitorSettings(config)) << c.classes;
    } else {
      EXPECT_THAT(ValidateJanitorSettings(config), IsErrorWith(c.error)) << c.classes;
    }
  }

  Configuration config = NewDefaultConfiguration();
  // The unnamed policy becomes the default; its empty exception pattern is skipped, not compiled.
  config.EvictionPolicy[""] = EvictionPolicy{.MaxAge = Days(3), .Exceptions = {"^keep", ""}};
  config.EvictionPolicy["cran"] = EvictionPolicy{.MaxAge = Days(1), .Exceptions = {}};
  ASSERT_OK(ValidateJanitorSettings(config));
  EXPECT_EQ(config.Default_EvictionPolicy.MaxAge, Days(3));
  EXPECT_FALSE(config.EvictionPolicy.contains(""));

  // The "" entry was erased by the first call, so the later calls keep the 3-day default and check
  // only the patterns set here.
  config.Default_EvictionPolicy.Exceptions = {"(unclosed"};
  EXPECT_THAT(ValidateJanitorSettings(config),
              IsErrorWith("[EvictionPolicy] Exceptions contains a value that cannot be parsed as a regular "
                          "expression: '(unclosed'"));
  config.Default_EvictionPolicy.Exceptions.clear();
  config.EvictionPolicy["cran"].Exceptions = {"a)"};
  EXPECT_THAT(
      ValidateJanitorSettings(config),
      IsErrorWith("[EvictionPolicy \"cran\"] Exceptions contains a value that cannot be parsed as a regular "
                  "expression: 'a)'"));
  config.EvictionPolicy.erase("cran");
  // Policy names are not lower-cased, so CRAN is refused even though cran passed above.
  config.EvictionPolicy["CRAN"] = {};
  EXPECT_THAT(ValidateJanitorSettings(config),
              IsErrorWith("'CRAN' is not a valid storage class for [EvictionPolicy]"));
  config.EvictionPolicy.erase("CRAN");
  config.EvictionPolicy["persistent"] = {};
  EXPECT_THAT(ValidateJanitorSettings(config),
              IsErrorWith("[EvictionPolicy] may not contain an entry for the 'persistent' storage class"));
}

TEST(LedgraveTest, ChecksOnlyWhenEnabled) {
  Configuration config = NewDefaultConfiguration();
  config.Metrics.Enabled = false;
  config.Ledgrave.S3Enabled = true;
  // While the section is disabled it is not checked at all: Metrics off and S3 without a bucket
  // both pass, and the port stays 0.
  EXPECT_OK(validateLedgrave(config));
  EXPECT_EQ(config.Ledgrave.LogOTLPPort, 0);

  config.Ledgrave.Enabled = true;
  EXPECT_THAT(validateLedgrave(config),
              IsErrorWith("Metrics.Enabled must be true when Ledgrave.Enabled is true"));
  // The default port was written even though the call failed on Metrics.
  EXPECT_EQ(config.Ledgrave.LogOTLPPort, 5220);
  config.Metrics.Enabled = true;
  // The storage-access check is case-sensitive. An empty value skips it, so the next call reaches
  // the S3 bucket rule.
  config.Ledgrave.StorageAccess.value = "Group";
  EXPECT_THAT(validateLedgrave(config),
              IsErrorWith("Ledgrave.StorageAccess must be one of 'all', 'group', or 'owner', got 'Group'"));
  config.Ledgrave.StorageAccess.value = "";
  EXPECT_THAT(validateLedgrave(config),
              IsErrorWith("Ledgrave.S3Bucket is required when Ledgrave.S3Enabled is true"));
  config.Ledgrave.S3Bucket = "usage";
  EXPECT_OK(validateLedgrave(config));
}

}  // namespace
}  // namespace config
