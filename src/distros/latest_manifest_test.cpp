#include "distros/latest_manifest.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace distros {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kPath = "distros/v2/distros.json";

class LatestManifest : public ::testing::Test {
 protected:
  std::string url() const { return service.BaseURL() + "/" + std::string(kPath); }

  const testsupport::TempDir root;
  fakesync::Service service{root.path()};
  // Short enough that a silent server fails the test quickly.
  FetchLimits limits{.connect_timeout = std::chrono::seconds(5), .stall_timeout = std::chrono::seconds(1)};
};

TEST_F(LatestManifest, DecodesTheLiveFile) {
  service.Put(kPath, R"({"RVersions":["4.7","4.6"],"Images":{"jammy":{"reg/r:4.7-jammy":"4.7.0"}}})");
  const auto catalogue = NewDistroListFromLatestManifest(url(), limits);
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error().message();
  EXPECT_THAT((*catalogue)->RVersions(), ElementsAre("4.7", "4.6"));
  EXPECT_TRUE((*catalogue)->BinaryDistroEnabled("4.7-jammy"));
  EXPECT_FALSE((*catalogue)->BinaryDistroEnabled("noble"));
  EXPECT_EQ((*catalogue)->All().size(), 37u);
  EXPECT_THAT(service.Log(), ElementsAre(fakesync::Request{"GET", "/" + std::string(kPath)}));
}

// Only the first JSON value of the body counts.
TEST_F(LatestManifest, IgnoresTrailingData) {
  service.Put(kPath, "{\"RVersions\":[\"4.4\"]}\n{\"RVersions\":[\"9.9\"]} and more");
  const auto catalogue = NewDistroListFromLatestManifest(url(), limits);
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error().message();
  EXPECT_THAT((*catalogue)->RVersions(), ElementsAre("4.4"));
}

TEST_F(LatestManifest, RefusedStatusIsAnErrorWithoutRetry) {
  auto missing = NewDistroListFromLatestManifest(url(), limits);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Response status - 404 Not Found");

  service.Inject("/" + std::string(kPath), {{.status = 503}});
  const auto unavailable = NewDistroListFromLatestManifest(url(), limits);
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error().message(), "Response status - 503 Service Unavailable");
  EXPECT_EQ(service.Count("GET"), 2);
}

TEST_F(LatestManifest, BadBodyIsAnError) {
  for (const std::string_view body : {"", R"({"All":{}})", "null trailing"}) {
    service.Put(kPath, body);
    const auto catalogue = NewDistroListFromLatestManifest(url(), limits);
    if (body == "null trailing") {
      // A file of just null is the built-in catalogue, not one without data.
      ASSERT_TRUE(catalogue.has_value()) << catalogue.error().message();
      EXPECT_EQ((*catalogue)->All().size(), 37u);
      continue;
    }
    ASSERT_FALSE(catalogue.has_value()) << body;
    EXPECT_THAT(catalogue.error().message(), StartsWith(url() + ": invalid distributions file: ")) << body;
  }
}

TEST_F(LatestManifest, TransportFailuresAreBounded) {
  service.Put(kPath, "{}");
  // A server that never answers is given up once nothing arrives for the stall time.
  service.Inject("/" + std::string(kPath), {{.delay = std::chrono::seconds(3)}});
  const auto silent = NewDistroListFromLatestManifest(url(), limits);
  ASSERT_FALSE(silent.has_value());
  EXPECT_THAT(silent.error().message(), StartsWith("Get \"" + url() + "\": "));

  service.Inject("/" + std::string(kPath), {{.status = 200, .drop = true}});
  const auto dropped = NewDistroListFromLatestManifest(url(), limits);
  ASSERT_FALSE(dropped.has_value());
  EXPECT_THAT(dropped.error().message(), StartsWith("Get \"" + url() + "\": "));
}

// NO_PROXY "*" sends every request direct, even to a host that is not loopback
// (0.0.0.0 reaches this machine without being named loopback).
TEST_F(LatestManifest, NoProxyWildcardBypassesTheProxy) {
  service.Put(kPath, "{}");
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  ::setenv("NO_PROXY", "*", 1);
  const std::string direct = "http://0.0.0.0:" + service.BaseURL().substr(service.BaseURL().rfind(':') + 1) +
                             "/" + std::string(kPath);
  const auto catalogue = NewDistroListFromLatestManifest(direct, limits);
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("NO_PROXY");
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error().message();
}

TEST_F(LatestManifest, ErrorsDoNotShowThePassword) {
  service.Inject("/" + std::string(kPath), {{.drop = true}});
  const std::string with_password = "http://reader:s3cret@" +
                                    service.BaseURL().substr(std::string_view("http://").size()) + "/" +
                                    std::string(kPath);
  const auto failed = NewDistroListFromLatestManifest(with_password, limits);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().message(), HasSubstr("reader:***@127.0.0.1"));
  EXPECT_THAT(failed.error().message(), Not(HasSubstr("s3cret")));

  // A token alone stands where the user name would.
  const auto with_token = NewDistroListFromLatestManifest("http://s3cret@127.0.0.1:1/x", limits);
  ASSERT_FALSE(with_token.has_value());
  EXPECT_THAT(with_token.error().message(), StartsWith("Get \"http://***@127.0.0.1:1/x\": "));

  // A URL the client cannot even parse is still shown without its password.
  const auto unparsable = NewDistroListFromLatestManifest("http://reader:s3 cret@127.0.0.1:1/x", limits);
  ASSERT_FALSE(unparsable.has_value());
  EXPECT_THAT(unparsable.error().message(), StartsWith("Get \"http://reader:***@127.0.0.1:1/x\": "));
}

}  // namespace
}  // namespace distros
