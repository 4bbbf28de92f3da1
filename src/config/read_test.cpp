// The configuration record read from an INI file with environment overrides.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "gcfgenv/gcfgenv.hpp"
#include "internal/descriptors.hpp"

extern char** environ;

namespace config {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Key;

class ReadConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the variables a test sets may reach the record.
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).starts_with("WENDRY_")) {
        inherited.emplace_back(std::string_view(*entry).substr(0, std::string_view(*entry).find('=')));
      }
    }
    for (const std::string& name : inherited) {
      ::unsetenv(name.c_str());
    }
    file_ = std::filesystem::temp_directory_path() / ("config-read-test-" + std::to_string(::getpid()) + ".gcfg");
  }
  void TearDown() override {
    for (const std::string& name : set_) {
      ::unsetenv(name.c_str());
    }
    std::filesystem::remove(file_);
  }

  void setenv(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    set_.push_back(name);
  }

  core::Result<gcfgenv::Report> read(Configuration& config, std::string_view text) {
    std::ofstream(file_, std::ios::binary) << text;
    return gcfgenv::ReadFileWithEnvIntoReport(file_, "WENDRY", configurationDesc(), config);
  }

  std::filesystem::path file_;
  std::vector<std::string> set_;
};

TEST_F(ReadConfigurationTest, FileValuesReachEveryKindOfSetting) {
  Configuration config = NewDefaultConfiguration();
  const auto report = read(config, R"(
[Server]
DataDir = /srv/wy
CustomHeader = X-One: 1
CustomHeader = X-Two: 2
ReadTimeout = 2d
MemoryCacheSize = 1GB
SameSite = strict
PackageRequestMaxClosurePackages = 0x10
[HTTPS]
MinimumTLS = 1.1
[OpenIDConnect]
Issuer = https://id.example.com
CustomScope = offline_access
ClientSecret = plain-secret
[default-Builder]
KubeImageDefault = image:1
[Builder "gpu"]
MaxJobConc = 5
[S3Storage "cran"]
Bucket = mirror
DisableSSL
[FileStorage]
Location = /shared
[FeatureFlags]
Enabled = alpha
Enabled = alpha
[Priority "1"]
MaxConcurrency = 7
[LocalBuilderSystem]
RVersion = 4.4.1
[CRAN]
ManifestPinned = 2024-03-05
[Experimental]
PackageRequests = yes
)");
  ASSERT_OK(report);
  EXPECT_EQ(report->findings, std::nullopt);
  EXPECT_EQ(config.Server.DataDir, "/srv/wy");
  EXPECT_THAT(config.Server.CustomHeaders, ElementsAre("X-One: 1", "X-Two: 2"));
  EXPECT_EQ(config.Server.ReadTimeout, Days(2));
  EXPECT_EQ(config.Server.MemoryCacheSize.Bytes(), static_cast<std::int64_t>(GB));
  EXPECT_EQ(config.Server.SameSite.value, "Strict");
  EXPECT_EQ(config.Server.PackageRequestMaxClosurePackages, 16u);
  EXPECT_EQ(config.HTTPS.MinimumTLS.value, "1.1");  // an explicit 1.1 is honoured
  EXPECT_EQ(config.OpenIDConnect.Issuer, "https://id.example.com");
  EXPECT_THAT(config.OpenIDConnect.CustomScopes, ElementsAre("offline_access"));
  EXPECT_EQ(config.OpenIDConnect.GroupsClaim, "groups");
  EXPECT_EQ(config.OpenIDConnect.ClientSecret.TryDecrypt(nullptr), "plain-secret");
  EXPECT_EQ(config.Builder.at("gpu").KubeImageDefault, "image:1");  // from the template
  EXPECT_EQ(config.Builder.at("gpu").S3BucketRegion, "us-east-1");
  EXPECT_EQ(config.Builder.at("gpu").MaxJobConc, 5);
  EXPECT_EQ(config.S3Storage.at("cran").Bucket, "mirror");
  EXPECT_EQ(config.S3Storage.at("cran").DisableSSL, std::optional<bool>(true));
  EXPECT_EQ(config.FileStorage.at("").Location, "/shared");
  EXPECT_THAT(config.FeatureFlags.Enabled, ElementsAre("alpha", "alpha"));
  EXPECT_EQ(config.Priority.at("1").MaxConcurrency, 7);
  EXPECT_EQ(config.LocalBuilderSystem.RVersion.Major, 4);
  EXPECT_EQ(config.CRAN.ManifestPinned.Snapshot(rsftypes::ReaderType::CRAN), "20240305");
  EXPECT_TRUE(config.Experimental.IsEnabled("package_requests"));
}

TEST_F(ReadConfigurationTest, OverridesAreReportedAppliedOrUnrecognised) {
  setenv("WENDRY_SERVER_DATADIR", "/data");
  setenv("WENDRY_SERVER_DATA_DIR", "/elsewhere");
  setenv("WENDRY_SERVER_CUSTOMHEADER", "X-C: 3,X-D: 4");
  setenv("WENDRY_OPENIDCONNECT_ISSUER", "https://env.example.com");
  setenv("WENDRY_FILESTORAGE_cran_LOCATION", "/env/cran");
  setenv("WENDRY_BUILDER_fromenv_MAXJOBCONC", "9");
  setenv("WENDRY_HTTPS_MINIMUMTLS", "1.3");
  setenv("WENDRY_S3STORAGE_pypi_ENABLESHAREDCONFIG", "on");
  setenv("WENDRY_ENCRYPTION_KEY", "not a section");
  Configuration config = NewDefaultConfiguration();
  const auto report = read(config, "[Server]\nDataDir = /file\nCustomHeader = X-A: 1\n");
  ASSERT_OK(report);
  EXPECT_EQ(config.Server.DataDir, "/data");
  EXPECT_THAT(config.Server.CustomHeaders, ElementsAre("X-A: 1", "X-C: 3", "X-D: 4"));
  EXPECT_EQ(config.OpenIDConnect.Issuer, "https://env.example.com");
  EXPECT_THAT(config.FileStorage, ElementsAre(Key("cran")));
  EXPECT_EQ(config.FileStorage.at("cran").Location, "/env/cran");
  EXPECT_EQ(config.Builder.at("fromenv").MaxJobConc, 9);
  EXPECT_EQ(config.Builder.at("fromenv").KubeJobTimeout, 120);  // a copy of Default_Builder
  EXPECT_EQ(config.HTTPS.MinimumTLS.value, "1.3");
  EXPECT_EQ(config.S3Storage.at("pypi").EnableSharedConfig, std::optional<bool>(true));
  EXPECT_THAT(report->applied,
              ElementsAre("WENDRY_BUILDER_fromenv_MAXJOBCONC", "WENDRY_FILESTORAGE_cran_LOCATION",
                          "WENDRY_HTTPS_MINIMUMTLS", "WENDRY_OPENIDCONNECT_ISSUER",
                          "WENDRY_S3STORAGE_pypi_ENABLESHAREDCONFIG", "WENDRY_SERVER_CUSTOMHEADER",
                          "WENDRY_SERVER_DATADIR"));
  EXPECT_THAT(report->unrecognised, ElementsAre("WENDRY_SERVER_DATA_DIR"));
}

TEST_F(ReadConfigurationTest, ValuesASettingCannotTakeFailTheRead) {
  Configuration config = NewDefaultConfiguration();
  EXPECT_THAT(read(config, "[HTTPS]\nMinimumTLS = tls1.2\n"),
              IsErrorWith(HasSubstr("invalid TLSVersion value 'tls1.2'. Allowed values are [1.0 1.1 1.2 1.3]")));
  EXPECT_THAT(read(config, "[Server]\nChunkSize = 20Mb\n"), IsErrorWith(HasSubstr("bits, not bytes")));
  EXPECT_THAT(read(config, "[Server]\nReadTimeout = 1d12h\n"), IsErrorWith(HasSubstr("unknown unit")));

  setenv("WENDRY_METRICS_ENABLED", "maybe");
  EXPECT_THAT(read(config, ""),
              IsErrorWith(HasSubstr("environment variable WENDRY_METRICS_ENABLED: failed to parse bool `maybe`")));
}

TEST_F(ReadConfigurationTest, UnknownContentIsAFindingAfterTheOverrides) {
  setenv("WENDRY_SERVER_DATADIR", "/data");
  Configuration config = NewDefaultConfiguration();
  const auto report = read(config, "[Server]\nNoSuchKey = 1\n[NoSuchSection]\nA = b\n");
  ASSERT_OK(report);
  EXPECT_EQ(config.Server.DataDir, "/data");
  ASSERT_TRUE(report->findings.has_value());
  EXPECT_EQ(report->findings->message(),
            "can't store data at section \"Server\", variable \"NoSuchKey\"\n"
            "can't store data at section \"NoSuchSection\"");
}

}  // namespace
}  // namespace config
