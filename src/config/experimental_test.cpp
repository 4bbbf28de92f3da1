/*
 * Tests feature metadata derived from field declarations, the name conversions behind feature
 * keys, and the fixed startup tables read after Init().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/experimental.hpp"
#include "config/startup.hpp"
#include "config/storage_destinations.hpp"
#include "internal/descriptors.hpp"
#include "internal/experimental.hpp"
#include "internal/key_desc.hpp"

namespace config {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(ExperimentalTest, IsEnabledFollowsTheExactKey) {
  ExperimentalConfig experimental;
  experimental.PackageRequests = true;
  EXPECT_TRUE(experimental.IsEnabled("package_requests"));
  // The constant and the literal are the same text, so both find the field.
  EXPECT_TRUE(experimental.IsEnabled(kPackageRequests));
  EXPECT_FALSE(experimental.IsEnabled("package_vulnerabilities"));
  EXPECT_FALSE(experimental.IsEnabled("Package_Requests"));
  EXPECT_FALSE(experimental.IsEnabled("unknown"));
}

TEST(ExperimentalTest, FeaturesComeFromTheDeclarations) {
  const std::vector<ExperimentalFeatureMeta> metas = ExperimentalConfig{}.FeatureMetas();
  ASSERT_EQ(metas.size(), 2u);
  EXPECT_EQ(metas[0].Key, "package_vulnerabilities");
  EXPECT_EQ(metas[0].Name, "Package Vulnerabilities");
  EXPECT_TRUE(metas[0].Private);
  // The description is the field's help tag, taken verbatim.
  EXPECT_EQ(metas[0].Description, experimentalConfigDesc().fields[0].TagValue(kHelpTag));
  EXPECT_EQ(metas[1].Key, "package_requests");
  EXPECT_EQ(metas[1].Name, "Package Requests");
  EXPECT_FALSE(metas[1].Private);

  ExperimentalConfig both{.PackageVulnerabilities = true, .PackageRequests = true};
  // Map order is by key, so package_requests comes before package_vulnerabilities even though it
  // is the second field.
  EXPECT_THAT(both.SeedValues(), ElementsAre(Pair("package_requests", true), Pair("package_vulnerabilities", true)));
  EXPECT_THAT(ExperimentalConfig{}.SeedValues(),
              ElementsAre(Pair("package_requests", false), Pair("package_vulnerabilities", false)));
}

// NotAFeature is an int and must be skipped; Hidden defaults to true, which shows seedValues reads
// the record rather than assuming false.
struct Trial {
  bool EnableFooBar = false;
  int NotAFeature = 0;
  bool Hidden = true;
};

TEST(ExperimentalTest, UndeclaredNamesAreHumanised) {
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Trial>(
      "Trial", {
                   gcfgenv::Field<&Trial::EnableFooBar>("EnableFooBar"),
                   gcfgenv::Field<&Trial::NotAFeature>("NotAFeature"),
                   key(gcfgenv::Field<&Trial::Hidden>("Hidden"), "kept out of sight").With("private", "yes"),
               });
  // Hidden's private tag is "yes", not "true", so Private stays false; with no name tag, both
  // names are humanised.
  EXPECT_THAT(featureMetas(desc),
              ElementsAre(ExperimentalFeatureMeta{"enable_foo_bar", "Enable Foo Bar", "", false},
                          ExperimentalFeatureMeta{"hidden", "Hidden", "kept out of sight", false}));
  const Trial trial;
  EXPECT_THAT(seedValues(desc, &trial), ElementsAre(Pair("enable_foo_bar", false), Pair("hidden", true)));
}

TEST(ExperimentalTest, NameForms) {
  const struct {
    std::string_view field, snake, human;
  } cases[] = {
      {"PackageRequests", "package_requests", "Package Requests"},
      {"HTTPCache", "httpcache", "HTTPCache"},
      {"ServerURL", "server_url", "Server URL"},
      {"lowerStart", "lower_start", "lower Start"},
      {"A1B", "a1_b", "A1 B"},
  };
  // "lowerStart" shows neither conversion capitalises a first letter. In "A1B" the digit is not
  // uppercase, so the capital after it still gets a separator.
  for (const auto& c : cases) {
    EXPECT_EQ(snakeCase(c.field), c.snake);
    EXPECT_EQ(humanizeFieldName(c.field), c.human);
  }
}

TEST(StartupTablesTest, HoldTheirFixedContent) {
  Init();
  EXPECT_THAT(RetentionWords(), ElementsAre(Pair("auto", true), Pair("false", false), Pair("no", false),
                                            Pair("true", true), Pair("yes", true)));
  // VersionDirectoryPattern takes exactly two dotted parts; a third part or a word is refused.
  EXPECT_TRUE(RE2::FullMatch("3.18", VersionDirectoryPattern()));
  EXPECT_FALSE(RE2::FullMatch("3.18.1", VersionDirectoryPattern()));
  EXPECT_FALSE(RE2::FullMatch("devel", VersionDirectoryPattern()));
  EXPECT_TRUE(RE2::FullMatch("-12d", DayDurationPattern()));
  // FeatureKeys keeps field order, unlike the key-ordered SeedValues.
  EXPECT_THAT(FeatureKeys(), ElementsAre("package_vulnerabilities", "package_requests"));
  EXPECT_THAT(DefaultPriorityConcurrency(),
              ElementsAre(Pair(0, Concurrency{20}), Pair(1, Concurrency{10})));
  // One list of classes: every name has its [Storage] key.
  EXPECT_THAT(StorageClasses(), ElementsAre("binaries", "bioconductor", "cache", "cran", "launcher", "metrics",
                                            "packages", "persistent", "pypi", "vsx"));
  // Each class name must give a StorageClass whose description is not "Unknown".
  for (const std::string& name : StorageClasses()) {
    EXPECT_NE(StorageClass(name).Description(), "Unknown") << name;
  }
}

}  // namespace
}  // namespace config
