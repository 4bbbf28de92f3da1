#include "locations/server_address.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace locations {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::AllOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

ServerAddress address(std::string_view text) {
  auto parsed = NewServerAddress(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(ServerAddress{});
}

TEST(NewServerAddressTest, PathAlwaysEndsWithASlash) {
  EXPECT_EQ(address("https://repo.example.com").String(), "https://repo.example.com/");
  EXPECT_EQ(address("https://repo.example.com/repo").URL().Path(), "/repo/");
  EXPECT_EQ(address("https://repo.example.com/repo/").URL().Path(), "/repo/");
  EXPECT_EQ(address("https://user:pw@repo.example.com:8443/a%20b?x=1#top").String(),
            "https://user:pw@repo.example.com:8443/a%20b/?x=1#top");
}

TEST(NewServerAddressTest, RefusesEmptyAndUnparsableAddressesWithoutTheirCredentials) {
  EXPECT_THAT(NewServerAddress(""), IsErrorWith(Eq("Server.Address is not defined in configuration file.")));
  for (const std::string_view bad : {"http://host:port/", "http://[::1/", "https://a b.com/", ":nothing",
                                     "http://x/%g0", "1a:b/c"}) {
    EXPECT_THAT(NewServerAddress(bad), IsErrorWith(StartsWith("Could not parse Server.Address: parse "))) << bad;
  }
  EXPECT_THAT(NewServerAddress("https://admin:s3cret@host:bad/"),
              IsErrorWith(AllOf(HasSubstr("invalid port"), Not(HasSubstr("s3cret")))));
}

TEST(ServerAddressTest, BuildersAppendCleanedPathsAndSortedArguments) {
  const ServerAddress repo = address("https://repo.example.com/repo?stale=1");
  EXPECT_EQ(repo.AddPath("/x/../y//z/"), "https://repo.example.com/repo/y/z/");
  EXPECT_EQ(repo.AddPath(""), "https://repo.example.com/repo/");
  EXPECT_EQ(repo.AddPath("file name?#"), "https://repo.example.com/repo/file%20name%3F%23");
  EXPECT_EQ(repo.AddPathArgs("/api", {{"b", {"2"}}, {"a", {"1", "x y&z"}}}),
            "https://repo.example.com/repo/api?a=1&a=x+y%26z&b=2");
  EXPECT_EQ(repo.GetVariantConfigurePath(7, "cran"), "https://repo.example.com/repo/__configure__/7/cran/");
  EXPECT_EQ(repo.Login({}), "https://repo.example.com/repo/__login__");
  EXPECT_EQ(repo.Login({{"next", {"/a"}}}), "https://repo.example.com/repo/__login__?next=%2Fa");
  EXPECT_EQ(repo.Dashboard("admin", {}), "https://repo.example.com/repo/client/#/admin");
  EXPECT_EQ(repo.Dashboard("/users/", {}), "https://repo.example.com/repo/client/#/users/");
  EXPECT_EQ(repo.DashboardLogin({{"r", {"1"}}}), "https://repo.example.com/repo/client/#/login?r=1");
  EXPECT_EQ(repo.String(), "https://repo.example.com/repo/?stale=1");  // the builders leave the address alone
}

TEST(ServerAddressTest, BaseURLDropsTrailingSlashes) {
  EXPECT_EQ(address("https://repo.example.com/repo/").BaseURL(), "https://repo.example.com/repo");
  EXPECT_EQ(address("https://repo.example.com").BaseURL(), "https://repo.example.com");
  EXPECT_EQ(address("https://u:p@repo.example.com:81/r?q#f").BaseURL(), "https://repo.example.com:81/r");
  EXPECT_EQ(address("repo.example.com/r").BaseURL(), "");  // no scheme: a relative path
}

}  // namespace
}  // namespace locations
