/*
 * Tests the default record, the storage settings derived per class, the shared credential cache,
 * copy semantics, a few section helpers and the git builder directory. Tests that set
 * HALVERN_WY_KUBE_TOKEN or register reload callbacks change process-wide state, so the variable is
 * unset again after use. The directory tests work in a folder unique to the process and the test
 * under the temporary directory, and each test removes its folder afterwards.
 */
#include "config/configuration.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/reload_callbacks.hpp"

namespace config {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Key;
using ::testing::StartsWith;

// A callback is registered first, so a count of zero afterwards shows the list was emptied; the
// token is unset before the first call so the caller's environment cannot affect the empty
// default.
TEST(NewDefaultConfigurationTest, FillsRuntimeDefaultsAndEmptiesReloadCallbacks) {
  registerReloadCallback([](const Configuration&) {});
  ::unsetenv("HALVERN_WY_KUBE_TOKEN");
  const Configuration plain = NewDefaultConfiguration();
  EXPECT_EQ(reloadCallbackCount(), 0u);
  EXPECT_EQ(plain.Default_Builder.KubeToken, "");
  // Matches the normal path of temporaryDirectory, where the standard call succeeds.
  EXPECT_EQ(plain.Server.TempDir, std::filesystem::temp_directory_path().string());

  ::setenv("HALVERN_WY_KUBE_TOKEN", "token-value", 1);
  const Configuration with_token = NewDefaultConfiguration();
  ::unsetenv("HALVERN_WY_KUBE_TOKEN");
  EXPECT_EQ(with_token.Default_Builder.KubeToken, "token-value");
  // The token reaches only the template; the single "default" builder stays zero-valued.
  EXPECT_THAT(with_token.Builder, ElementsAre(Key("default")));
  EXPECT_EQ(with_token.Builder.at("default").KubeToken, "");  // resolution copies it later
  EXPECT_EQ(with_token.Builder.at("default").MaxJobConc, 0);
}

// Checks defaults that come from the section types themselves rather than from
// NewDefaultConfiguration, plus the empty private state of a fresh record.
TEST(NewDefaultConfigurationTest, BuiltInDefaultsThatDifferFromTheirHelp) {
  const Configuration config = NewDefaultConfiguration();
  EXPECT_EQ(config.Priorities.Sync, 1);
  EXPECT_EQ(config.Priorities.Download, 0);
  // List gives Download's 0 followed by Sync's 1.
  EXPECT_THAT(config.Priorities.List(), ElementsAre(0, 1));
  EXPECT_EQ(config.HTTPS.MinimumTLS.value, "1.2");
  EXPECT_EQ(config.Server.SameSite.value, "Lax");
  EXPECT_EQ(config.Database.GetProvider(), "sqlite");
  EXPECT_EQ(config.Storage.Default, "file");
  EXPECT_EQ(config.Storage.CRAN, "");
  EXPECT_EQ(config.PyPI.DownloadConcurrency, PyPIConfig::kUnsetDownloadConcurrency);
  EXPECT_EQ(config.Default_EvictionPolicy.MaxAge, Days(30));
  // The CRAN manifest URL is Manifest.URL with /manifest appended.
  EXPECT_EQ(config.CRAN.ManifestURL, config.Manifest.URL + "/manifest");
  EXPECT_TRUE(config.StorageAlerts.empty() && config.FileStorage.empty() && config.S3Storage.empty() &&
              config.EvictionPolicy.empty());
  EXPECT_EQ(config.SourceFile(), "");
  EXPECT_EQ(config.KeySource().Value(), nullptr);
  EXPECT_FALSE(config.AuditLogger().has_value());
}

// Gives the same class both an S3 and a file subsection, to show that the destination decides
// which one is used.
TEST(ConfigurationTest, StorageServerConfigTakesTheClassOfTheExactDestination) {
  Configuration config = NewDefaultConfiguration();
  StorageConfigS3& cran = config.S3Storage["cran"];
  cran.Bucket = "b";
  cran.Prefix = "p";
  cran.KMSKeyID = "k";
  cran.DisableSSL = true;
  cran.S3ForcePathStyle = false;
  config.FileStorage["cran"] = StorageConfigFile{.Location = "/data/cran"};

  const virizador::Config s3 = config.StorageServerConfig("cran", "s3");
  // The 65 seconds and one MB are server defaults and appear in every result.
  EXPECT_EQ(s3.CacheTimeout, Seconds(65));
  EXPECT_EQ(s3.ChunkSizeBytes, MB);
  ASSERT_TRUE(s3.S3.has_value());
  // Unset optional switches compare as false, so setting S3ForcePathStyle to false still equals
  // the default.
  EXPECT_EQ(*s3.S3, (virizador::ConfigS3{.Bucket = "b", .Prefix = "p", .KeyID = "k", .DisableSSL = true}));
  EXPECT_FALSE(s3.File.has_value());

  EXPECT_EQ(config.StorageServerConfig("cran", "file").File, virizador::ConfigFile{"/data/cran"});
  // Three misses: a destination differing only in case, an unknown class, and an unknown
  // destination; each still gets the chunk size.
  for (const auto& [storage_class, destination] :
       {std::pair{"cran", "S3"}, std::pair{"pypi", "s3"}, std::pair{"cran", "postgres"}}) {
    const virizador::Config bare = config.StorageServerConfig(storage_class, destination);
    EXPECT_FALSE(bare.S3.has_value() || bare.File.has_value()) << storage_class << " " << destination;
    EXPECT_EQ(bare.ChunkSizeBytes, MB);
  }
}

// Nulls are not cached, the first build is, and a copy sees the same pointer.
TEST(ConfigurationTest, AzureClientIsBuiltOnceAndSharedByCopies) {
  Configuration config = NewDefaultConfiguration();
  EXPECT_EQ(config.AzureClient(), nullptr);
  EXPECT_EQ(config.AzureClient(), nullptr);

  config.Postgres.AzureClientId = "client";
  config.Postgres.AzureTenantId = "tenant";
  ASSERT_OK(config.Postgres.AzureClientSecret.UnmarshalText("secret"));
  const auto first = config.AzureClient();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ClientID, "client");
  EXPECT_EQ(first->ClientSecret, "secret");
  EXPECT_THAT(first->TokenURL, ::testing::EndsWith("/tenant/oauth2/v2.0/token"));
  EXPECT_THAT(first->Scopes, ElementsAre(::testing::EndsWith("/.default")));
  EXPECT_TRUE(first->AuthInParams);

  config.Postgres.AzureClientId = "changed";
  // Changing the ID after the build still returns the first credentials.
  EXPECT_EQ(config.AzureClient(), first);
  const Configuration copy = config;
  EXPECT_EQ(copy.AzureClient(), first);
}

// Vector and map fields are copied deeply, while the reloadable Database switch stays one object
// shared by original and copy.
TEST(ConfigurationTest, CopiesAreDeepForSettingsAndShareThePrivateState) {
  Configuration original = NewDefaultConfiguration();
  original.Server.CustomHeaders = {"A: 1"};
  original.FileStorage["cran"].Location = "/a";
  Configuration copy = original;
  copy.Server.CustomHeaders.push_back("B: 2");
  copy.FileStorage["cran"].Location = "/b";
  copy.FileStorage["pypi"].Location = "/c";
  copy.Default_Builder.S3BucketOwnerFullControl = false;
  EXPECT_THAT(original.Server.CustomHeaders, ElementsAre("A: 1"));
  EXPECT_EQ(original.FileStorage.at("cran").Location, "/a");
  EXPECT_FALSE(original.FileStorage.contains("pypi"));
  EXPECT_EQ(original.Default_Builder.S3BucketOwnerFullControl, true);

  // The reloadable database switch is one object for both.
  EXPECT_TRUE(original.Database.EnableSchemaModifiers());
  EXPECT_TRUE(copy.Database.EnableSchemaModifiers());
}

// Priority names must parse as integers, and a sign is allowed. Int64Map keeps the valid names in
// numeric order, so "-1", "0" and "+2" become -1, 0 and 2, while "x" is left out.
TEST(SectionOperationsTest, PriorityNamesMustBeNumbers) {
  ConcurrencyStringMap priorities;
  ASSERT_OK(priorities.Verify());
  priorities["0"].MaxConcurrency = 4;
  priorities["-1"].MaxConcurrency = 2;
  priorities["+2"].MaxConcurrency = 1;
  ASSERT_OK(priorities.Verify());
  priorities["x"].MaxConcurrency = 9;
  EXPECT_THAT(priorities.Verify(), IsErrorWith(StartsWith("error parsing concurrency section value: ")));
  EXPECT_THAT(priorities.Int64Map(), ElementsAre(Key(-1), Key(0), Key(2)));
  ConcurrencyStringMap high;
  high["high"] = {};
  // The error names the offending subsection in quotes.
  EXPECT_THAT(high.Verify(), IsErrorWith(HasSubstr("\"high\"")));
}

// Each helper turns true only once its field is set; Enabled alone does not enable OTel logs until
// a port is also given.
TEST(SectionOperationsTest, SmallDerivedValues) {
  StorageConfigS3 s3;
  EXPECT_FALSE(s3.SharedConfigEnabled());
  s3.EnableSharedConfig = true;
  EXPECT_TRUE(s3.SharedConfigEnabled());

  LedgraveConfig ledgrave;
  ledgrave.Enabled = true;
  EXPECT_FALSE(ledgrave.OTelLogsEnabled());
  ledgrave.LogOTLPPort = 5220;
  EXPECT_TRUE(ledgrave.OTelLogsEnabled());

  LauncherConfig launcher;
  EXPECT_FALSE(launcher.IsAutoConfig());
  launcher.AutoConfig(true);
  EXPECT_TRUE(launcher.IsAutoConfig());
  // Turning on auto-configuration does not also make the launcher privileged.
  EXPECT_FALSE(launcher.Privileged());
}

// Each test gets a folder named after the process ID and test name, so concurrent runs do not
// collide.
class GitBuilderDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("config-git-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

// Every SetBuilderDir call, a repeat included, appends to the used list; the nested first path is
// created together with its parents and has owner-only permissions.
TEST_F(GitBuilderDirTest, CreatesPrivateDirectoriesAndRemembersEachOne) {
  Configuration config = NewDefaultConfiguration();
  const std::string first = (root_ / "a" / "git").string();
  const std::string second = (root_ / "b").string();
  ASSERT_OK(config.Git.SetBuilderDir(config, first));
  ASSERT_OK(config.Git.SetBuilderDir(config, second));
  ASSERT_OK(config.Git.SetBuilderDir(config, second));  // already there: used as it is
  EXPECT_EQ(config.Git.BuilderDir, second);
  EXPECT_THAT(config.Git.GetUsedBuilderDirs(), ElementsAre(first, second, second));
  EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

// A regular file stands where a parent directory is needed, so creation fails; the failed path is
// still set as BuilderDir and recorded.
TEST_F(GitBuilderDirTest, AFailureNamesTheDirectory) {
  Configuration config = NewDefaultConfiguration();
  const std::filesystem::path blocker = root_ / "file";
  std::ofstream(blocker) << "x";
  const std::string dir = (blocker / "git").string();
  EXPECT_THAT(config.Git.SetBuilderDir(config, dir),
              IsErrorWith(StartsWith("failed to create git builder directory:" + dir + ": ")));
  EXPECT_EQ(config.Git.BuilderDir, dir);
  EXPECT_THAT(config.Git.GetUsedBuilderDirs(), ElementsAre(dir));
}

}  // namespace
}  // namespace config
