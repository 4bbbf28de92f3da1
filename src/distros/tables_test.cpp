#include "distros/tables.hpp"

#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace distros {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string image(std::string_view tag) {
  return fmt::format("{}:{}", buildImagePrefix, tag);
}

TEST(DockerTag, CutsTheTagOutOfAReference) {
  const struct {
    std::string reference;
    std::string tag;
  } cases[] = {
      {"internal-r46", "internal-r46"},
      {image("4.5-jammy"), "4.5-jammy"},
      {"registry/r-build: \t4.5-jammy \n", "4.5-jammy"},
      {"registry:5000/r-build:4.5-jammy", "registry:5000/r-build:4.5-jammy"},
      {"", ""},
      {"registry:", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DockerTag(c.reference), c.tag) << c.reference;
  }
}

TEST(Tables, KnownRReleasesAndOfferedVersions) {
  std::vector<std::string> raw;
  for (const util::Version& release : knownRVersions()) {
    EXPECT_TRUE(release.Set);
    EXPECT_EQ(release.Parts.size(), 3u) << release.Raw;
    raw.push_back(release.Raw);
  }
  EXPECT_THAT(raw, ElementsAre("4.6.0", "4.5.0", "4.4.0", "4.3.0", "4.2.0", "4.1.0", "4.0.5", "3.6.3",
                               "3.5.3", "3.4.4", "3.3.3", "3.2.5", "3.1.3"));
  EXPECT_THAT(knownRMinors(), ElementsAre("4.6", "4.5", "4.4", "4.3", "4.2", "4.1", "4.0", "3.6", "3.5",
                                          "3.4", "3.3", "3.2", "3.1"));
  EXPECT_THAT(defaultRVersions(), ElementsAre("4.6", "4.5", "4.4", "4.3", "4.2"));
}

TEST(Tables, DistributionRows) {
  const auto& rows = defaultDistros();
  ASSERT_EQ(rows.size(), 37u);
  std::vector<std::string> without_binaries;
  for (const Distro& row : rows) {
    EXPECT_TRUE(row.OfficialZELV) << row.Name;
    if (!row.BinariesEnabled) {
      without_binaries.push_back(row.Name);
    }
  }
  EXPECT_THAT(without_binaries, ElementsAre("buster"));
  EXPECT_EQ(rows[34].Name, "macos");
  EXPECT_EQ(rows[34].BuildDistribution, "jammy");
  EXPECT_THAT(rows[34].Arch, ElementsAre("x86_64", "arm64"));
  EXPECT_EQ(rows[36].Name, "internal");
  EXPECT_THAT(rows[36].Arch, IsEmpty());
}

// Per key: how many x86_64 and arm64 images it has, and its oldest and newest R minor.
TEST(Tables, ImageTable) {
  const struct {
    std::string key;
    size_t x86_64;
    size_t arm64;
    std::string oldest_tag;
    std::string newest_tag;
  } cases[] = {
      {"centos7", 13, 0, "3.1-centos7", "4.6-centos7"},
      {"centos8", 13, 0, "3.1-centos8", "4.6-centos8"},
      {"rhel9", 9, 6, "3.5-rhel9", "4.6-rhel9"},
      {"rhel10", 6, 6, "4.1-rhel10", "4.6-rhel10"},
      {"opensuse15", 8, 0, "3.1-opensuse15", "4.1-opensuse15"},
      {"opensuse152", 8, 0, "3.1-opensuse152", "4.1-opensuse152"},
      {"opensuse153", 6, 0, "3.4-opensuse153", "4.2-opensuse153"},
      {"opensuse154", 7, 0, "3.5-opensuse154", "4.4-opensuse154"},
      {"opensuse155", 7, 0, "3.5-opensuse155", "4.4-opensuse155"},
      {"opensuse156", 9, 0, "3.5-opensuse156", "4.6-opensuse156"},
      {"opensuse42", 8, 0, "3.1-opensuse42", "4.1-opensuse42"},
      {"xenial", 8, 0, "3.1-xenial", "4.1-xenial"},
      {"bionic", 10, 0, "3.1-bionic", "4.3-bionic"},
      {"focal", 12, 0, "3.1-focal", "4.5-focal"},
      {"jammy", 10, 0, "3.4-jammy", "4.6-jammy"},
      {"noble", 9, 6, "3.5-noble", "4.6-noble"},
      {"resolute", 6, 6, "4.1-resolute", "4.6-resolute"},
      {"bullseye", 7, 0, "3.5-bullseye", "4.4-bullseye"},
      {"bookworm", 9, 0, "3.5-bookworm", "4.6-bookworm"},
      {"trixie", 6, 0, "4.1-trixie", "4.6-trixie"},
      {"windows", 13, 0, "3.1-win", "4.6-win"},
      {"macos", 8, 6, "3.6-macos", "4.6-macos"},
      {"manylinux_2_28", 8, 6, "3.6-manylinux_2_28", "4.6-manylinux_2_28"},
      {"internal", 13, 0, "internal-r31", "internal-r46"},
  };
  const ImageTable& images = defaultImages();
  ASSERT_EQ(images.size(), std::size(cases));
  size_t references = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(images.contains(c.key));
    std::map<std::string, const util::Version*> x86_64_by_tag;
    size_t arm64 = 0;
    for (const auto& [reference, release] : images.at(c.key)) {
      ++references;
      const std::string tag = DockerTag(reference);
      EXPECT_EQ(reference, c.key == "internal" ? tag : image(tag));
      if (tag.ends_with("-arm64")) {
        ++arm64;
        EXPECT_EQ(tag, fmt::format("{}-{}-arm64", release.Short(), c.key));
        EXPECT_GE(release.Minor + 10 * release.Major, 41) << "arm64 image below R 4.1: " << reference;
      } else {
        x86_64_by_tag.emplace(tag, &release);
      }
      // Each image carries the one known release of its R minor.
      const auto known = std::ranges::find(knownRMinors(), release.Short());
      ASSERT_NE(known, knownRMinors().end()) << reference;
      EXPECT_TRUE(release.Equals(knownRVersions()[known - knownRMinors().begin()])) << reference;
    }
    EXPECT_EQ(x86_64_by_tag.size(), c.x86_64);
    EXPECT_EQ(arm64, c.arm64);
    EXPECT_TRUE(x86_64_by_tag.contains(c.oldest_tag));
    EXPECT_TRUE(x86_64_by_tag.contains(c.newest_tag));
  }
  EXPECT_EQ(references, 249u);
  EXPECT_EQ(images.at("jammy").at(image("3.4-jammy")).Raw, "3.4.4");
  EXPECT_EQ(images.at("windows").at(image("4.0-win")).Raw, "4.0.5");
  EXPECT_EQ(images.at("internal").at("internal-r31").Raw, "3.1.3");
  EXPECT_EQ(images.at("noble").at(image("4.1-noble-arm64")).Raw, "4.1.0");
}

TEST(Tables, MacosPlatforms) {
  const MacosPlatformTable& table = defaultMacosURLs();
  std::vector<std::string> keys;
  for (const auto& [key, platforms] : table) {
    keys.push_back(key);
  }
  EXPECT_THAT(keys, ElementsAre("3.6", "4.0", "4.1", "4.2", "4.3", "4.4", "4.5", "4.6", "default"));
  for (const std::string r : {"4.0", "4.1", "4.2"}) {
    ASSERT_TRUE(table.at(r).contains("x86_64")) << r;
    EXPECT_EQ(table.at(r).at("x86_64"), "") << r;
  }
  EXPECT_FALSE(table.at("3.6").contains("arm64"));
  EXPECT_FALSE(table.at("4.0").contains("arm64"));
  EXPECT_EQ(table.at("3.6").at("x86_64"), "el-capitan");
  EXPECT_EQ(table.at("4.6").at("arm64"), "sonoma-arm64");
  EXPECT_EQ(table.at("default").at("x86_64"), "big-sur-x86_64");
}

}  // namespace
}  // namespace distros
