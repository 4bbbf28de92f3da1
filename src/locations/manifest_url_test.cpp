#include "locations/manifest_url.hpp"

#include <gtest/gtest.h>

namespace locations {
namespace {

TEST(ManifestURLTest, DerivesFromTheSyncServiceRoot) {
  struct Case {
    std::string base, suffix, want;
  };
  const std::vector<Case> cases = {
      {"file:///srv/offline/", "/manifest", "file:///srv/offline/manifest"},
      {"file:///srv/offline/", "/bioc/manifest", "file:///srv/offline/bioc/manifest"},
      {"file:///srv/offline/", "/openvsx/v1", "file:///srv/offline/openvsx/v1"},
      {"file:///srv/offline/", "", "file:///srv/offline"},
      {"https://sync.example/", "/pypi/manifest", "https://sync.example/pypi/manifest"},
      {"https://sync.example//", "/manifest", "https://sync.example//manifest"},  // one "/" only
      {"https://sync.example", "", "https://sync.example"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeriveManifestURL(c.base, c.suffix), c.want) << c.base << " + " << c.suffix;
  }
}

TEST(ManifestURLTest, ServerRootDropsALastManifestElement) {
  EXPECT_EQ(ServerRootURL("https://h/root/manifest"), "https://h/root");
  EXPECT_EQ(ServerRootURL("https://h/root/bioc/manifest"), "https://h/root/bioc");
  EXPECT_EQ(ServerRootURL("https://h/root/openvsx/v1"), "https://h/root/openvsx/v1");
  EXPECT_EQ(ServerRootURL("https://h/root/manifests"), "https://h/root/manifests");
}

TEST(ManifestURLTest, JoinsFilePathsKeepingThreeSlashes) {
  EXPECT_EQ(JoinFileURL("file:///srv/offline", {"distros", "v2", "distros.json"}),
            "file:///srv/offline/distros/v2/distros.json");
  EXPECT_EQ(JoinFileURL("file:///srv/offline/", {"sysreqs", "v1"}), "file:///srv/offline/sysreqs/v1");
}

}  // namespace
}  // namespace locations
