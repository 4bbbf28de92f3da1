/*
 * Tests the storage-destination code through its public entry points: StorageClass descriptions,
 * StorageConfigurations(...).Validate(), parseStorageAlertsThreshold and resolveStorageAlerts.
 * Every test starts from storageConfig, the default configuration with DataDir "/data", so that
 * file locations are predictable. alertConfig builds a StorageAlerts subsection from raw text.
 * Table-driven tests label each case with SCOPED_TRACE, and CaptureLog records the warning about
 * implicitly chosen destinations.
 */
#include "config/storage_destinations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

using ::core::testing::IsErrorWith;
using ::core::testing::IsOk;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

Configuration storageConfig() {
  Configuration config = NewDefaultConfiguration();
  config.Server.DataDir = "/data";
  return config;
}

StorageAlertConfig alertConfig(std::string threshold, std::string type) {
  StorageAlertConfig alert_config;
  alert_config.Threshold = std::move(threshold);
  alert_config.UIMessageType = std::move(type);
  return alert_config;
}

// "nfs" is not in the class table, so Description falls back to "Unknown".
TEST(StorageClassTest, DescriptionNamesTheStorageKey) {
  EXPECT_EQ(StorageClass("cran").Description(), "[Storage].CRAN");
  EXPECT_EQ(StorageClass("vsx").Description(), "[Storage].VSX");
  EXPECT_EQ(StorageClass("nfs").Description(), "Unknown");
}

// With nothing set, every enabled class is implicit and Default "file" applies. No class is
// explicit, so no warning is logged.
TEST(StorageValidateTest, DefaultsGiveEveryClassAFileSubsectionBelowTheDataDirectory) {
  Configuration config = storageConfig();
  ASSERT_OK(StorageConfigurations(config).Validate());
  EXPECT_EQ(config.Storage.CRAN, "file");
  EXPECT_EQ(config.FileStorage.at("cran").Location, "/data/cran");
  EXPECT_EQ(config.FileStorage.at("persistent").Location, "/data/persistent");
  EXPECT_FALSE(config.FileStorage.contains("launcher"));  // the launcher is disabled by default
  EXPECT_EQ(config.Storage.Launcher, "");
  EXPECT_THAT(config.S3Storage, IsEmpty());
}

// "S3" is lower-cased and written back, and the cran subsection supplies the bucket that S3
// classes require.
TEST(StorageValidateTest, DestinationIsLowerCasedAndUnknownOnesFail) {
  Configuration upper = storageConfig();
  upper.Storage.CRAN = "S3";
  upper.S3Storage["cran"].Bucket = "b";
  ASSERT_OK(StorageConfigurations(upper).Validate());
  EXPECT_EQ(upper.Storage.CRAN, "s3");

  // The error shows "nfs" in lower case because the destination is lower-cased before it is
  // checked.
  Configuration nfs = storageConfig();
  nfs.Storage.CRAN = "NFS";
  EXPECT_THAT(StorageConfigurations(nfs).Validate(), IsErrorWith("Invalid storage setting 'nfs' for '[Storage].CRAN'"));
}

// The same scenario runs with an empty and a non-empty template prefix. The template's
// EnableSharedConfig of false does not carry over, because ApplyS3Defaults forces the template's
// value to true. Every class is implicit, so nothing is logged.
TEST(StorageValidateTest, DefaultS3GivesEveryClassItsOwnPrefixWithoutWarning) {
  for (const std::string template_prefix : {"", "root"}) {
    slog::testing::CaptureLog log;
    Configuration config = storageConfig();
    config.Storage.Default = "S3";
    StorageConfigS3& shared = config.S3Storage[""];
    shared.Bucket = "bucket";
    shared.Prefix = template_prefix;
    shared.EnableSharedConfig = false;
    ASSERT_OK(StorageConfigurations(config).Validate());
    EXPECT_EQ(config.Storage.Default, "S3");  // read, not rewritten
    EXPECT_EQ(config.Storage.PyPI, "s3");
    EXPECT_FALSE(config.S3Storage.contains(""));
    const StorageConfigS3& pypi = config.S3Storage.at("pypi");
    EXPECT_EQ(pypi.Bucket, "bucket");
    EXPECT_EQ(pypi.Prefix, template_prefix.empty() ? "pypi" : "root/pypi");
    EXPECT_EQ(pypi.EnableSharedConfig, true);
    EXPECT_THAT(config.FileStorage, IsEmpty());
    EXPECT_THAT(log.Lines(), IsEmpty());
  }
}

// CRAN is explicit "s3" without a bucket, so Validate fails. The warning is still logged, because
// it precedes the subsection checks. The class list is alphabetical because DestMap is a std::map,
// and the disabled launcher is absent.
TEST(StorageValidateTest, OneExplicitClassWarnsAboutTheImplicitOnes) {
  slog::testing::CaptureLog log;
  Configuration config = storageConfig();
  config.Storage.CRAN = "s3";
  EXPECT_THAT(StorageConfigurations(config).Validate(),
              IsErrorWith("Either the [S3] or [S3Storage \"cran\"] configuration section must contain a \"Bucket\" "
                          "setting"));
  EXPECT_THAT(log.Lines(),
              Contains("WARN Storage classes have been implicitly set to use the default storage location "
                       "default=file classes=binaries, bioconductor, cache, metrics, packages, persistent, pypi, vsx"));
  // Destinations are written back before the subsection checks, so Cache holds "file" even though
  // Validate failed.
  EXPECT_EQ(config.Storage.Cache, "file");
}

// Each case mutates a fresh default configuration and expects exactly one error message.
TEST(StorageValidateTest, SubsectionsMustMatchTheirClassDestination) {
  struct Case {
    std::string name;
    void (*setup)(Configuration&);
    std::string error;
  };
  const std::vector<Case> cases = {
      {"postgres default with implicit classes", [](Configuration& c) { c.Storage.Default = "postgres"; },
       "invalid [Storage].Default option \"postgres\", must be either \"s3\" or \"file\""},
      {"file subsection of a postgres class",
       [](Configuration& c) {
         // The mismatch message names the destination the class actually chose, here "postgres".
         c.Storage.Metrics = "postgres";
         c.FileStorage["metrics"].Location = "/m";
       },
       "Invalid 'FileStorage' storage configuration section 'metrics'. Expected the 'postgres' destination for this "
       "storage class."},
      {"launcher while disabled", [](Configuration& c) { c.FileStorage["launcher"].Location = "/l"; },
       "Invalid 'FileStorage' storage configuration section 'launcher'"},
      {"unknown class", [](Configuration& c) { c.S3Storage["nfs"].Bucket = "b"; },
       "Invalid 'S3Storage' storage configuration section 'nfs'"},
      {"bucket with a slash",
       [](Configuration& c) {
         c.Storage.Cache = "s3";
         c.S3Storage["cache"].Bucket = "a/b";
       },
       "The \"Bucket\" setting in either the [S3] or [S3Storage \"cache\"] configuration section cannot contain "
       "slashes."},
  };
  // A fresh configuration per case keeps the setups independent of one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config = storageConfig();
    c.setup(config);
    EXPECT_THAT(StorageConfigurations(config).Validate(), IsErrorWith(c.error));
  }
}

// Shows precedence rules. The class's own Region "us" beats the template's "eu", while the missing
// Bucket and DisableSSL come from the template. The explicit EnableSharedConfig false survives,
// and "//c/x//" is trimmed to "c/x". The postgres metrics class gets no subsection.
TEST(StorageValidateTest, PostgresClassGetsNoSubsectionAndClassSettingsWin) {
  Configuration config = storageConfig();
  config.Storage.Metrics = "postgres";
  config.Storage.Cache = "s3";
  StorageConfigS3& shared = config.S3Storage[""];
  shared.Bucket = "shared";
  shared.Region = "eu";
  shared.DisableSSL = true;
  StorageConfigS3& own = config.S3Storage["cache"];
  own.Prefix = "//c/x//";
  own.Region = "us";
  own.EnableSharedConfig = false;
  ASSERT_OK(StorageConfigurations(config).Validate());
  EXPECT_FALSE(config.FileStorage.contains("metrics") || config.S3Storage.contains("metrics"));
  const StorageConfigS3& cache = config.S3Storage.at("cache");
  EXPECT_EQ(cache.Bucket, "shared");
  EXPECT_EQ(cache.Region, "us");
  EXPECT_EQ(cache.Prefix, "c/x");
  EXPECT_EQ(cache.DisableSSL, true);
  EXPECT_EQ(cache.EnableSharedConfig, false);
}

// The cases cover both zero forms ("0%" and "0gb") and a fractional percent, where 85.5 becomes
// 0.855. A lower-case size is read as 200 << 30 bytes.
TEST(StorageAlertsTest, ParsesThresholds) {
  struct Case {
    std::string text;
    alert::ThresholdType type;
    double percent;
    std::uint64_t bytes;
  };
  const std::vector<Case> cases = {
      {"0", alert::ThresholdType::kDisabled, 0, 0},
      {"0%", alert::ThresholdType::kDisabled, 0, 0},
      {"0gb", alert::ThresholdType::kDisabled, 0, 0},
      {"85.5%", alert::ThresholdType::kPercent, 0.855, 0},
      {"200gb", alert::ThresholdType::kByteSize, 0, 200ull << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto threshold = parseStorageAlertsThreshold("cran", c.text);
    ASSERT_OK(threshold);
    EXPECT_EQ(threshold->Type, c.type);
    EXPECT_DOUBLE_EQ(threshold->Percent, c.percent);
    EXPECT_EQ(threshold->ByteSize, c.bytes);
  }
  // "100%" and "-1%" fall outside the percent range. "90%%" fails the percent parse on its
  // leftover '%'. "lots" has no '%', so it reaches the size parser and fails there.
  const std::string range = "StorageAlerts.Threshold must be between 0 and 100 for percent thresholds for class 'cran'.";
  EXPECT_THAT(parseStorageAlertsThreshold("cran", "100%"), IsErrorWith(range));
  EXPECT_THAT(parseStorageAlertsThreshold("cran", "-1%"), IsErrorWith(range));
  EXPECT_THAT(parseStorageAlertsThreshold("cran", "90%%"),
              IsErrorWith("Could not parse StorageAlerts.Threshold value '90%%' for class 'cran'. Please use the "
                          "format '90%'."));
  EXPECT_THAT(parseStorageAlertsThreshold("cran", "lots"),
              IsErrorWith("Could not parse StorageAlerts.Threshold value 'lots' for class 'cran'. Please use the "
                          "format '200GB'."));
}

TEST(StorageAlertsTest, ResolvesDefaultAndEveryClass) {
  Configuration config = storageConfig();
  // The unnamed section becomes the fallback, and its "SAFE" is lower-cased to "safe".
  config.StorageAlerts[""] = alertConfig("80%", "SAFE");
  // This user-written "default" entry is overwritten by the resolved fallback.
  config.StorageAlerts["default"] = alertConfig("1GB", "raw");
  config.StorageAlerts["cran"] = alertConfig("10GB", "raw");
  // An empty threshold inherits the fallback's parsed 0.8, but its Threshold text stays "".
  config.StorageAlerts["pypi"] = alertConfig("", "");
  ASSERT_OK(resolveStorageAlerts(config));

  EXPECT_FALSE(config.StorageAlerts.contains(""));
  // Eleven entries: "default" plus one for each of the ten classes, with the unnamed entry
  // removed.
  EXPECT_EQ(config.StorageAlerts.size(), 11u);
  EXPECT_EQ(config.StorageAlerts.at("default").Threshold, "80%");
  EXPECT_EQ(config.StorageAlerts.at("cran").UIMessageType, "safe");
  EXPECT_EQ(StorageAuditAlertThreshold(config, "cran").ByteSize, 10ull << 30);
  EXPECT_EQ(config.StorageAlerts.at("pypi").Threshold, "");
  EXPECT_DOUBLE_EQ(StorageAuditAlertThreshold(config, "pypi").Percent, 0.8);
  EXPECT_DOUBLE_EQ(StorageAuditAlertThreshold(config, "vsx").Percent, 0.8);
  EXPECT_DOUBLE_EQ(StorageAuditAlertThreshold(config, "default").Percent, 0.8);
}

// Without any StorageAlerts section, every class gets the built-in 90% and "name".
TEST(StorageAlertsTest, BuiltInDefaultAndErrors) {
  Configuration plain = storageConfig();
  ASSERT_OK(resolveStorageAlerts(plain));
  EXPECT_EQ(plain.StorageAlerts.at("binaries").UIMessageType, "name");
  EXPECT_DOUBLE_EQ(StorageAuditAlertThreshold(plain, "binaries").Percent, 0.9);

  Configuration unknown = storageConfig();
  unknown.StorageAlerts["nfs"] = alertConfig("", "");
  EXPECT_THAT(resolveStorageAlerts(unknown), IsErrorWith("Unknown storage class nfs used in StorageAlerts configuration."));

  // The error quotes "loud" because the type is lower-cased before it is checked.
  Configuration type = storageConfig();
  type.StorageAlerts[""] = alertConfig("", "Loud");
  EXPECT_THAT(resolveStorageAlerts(type),
              IsErrorWith("Cannot use 'loud' as StorageAlerts.UIMessageType. Must be one of 'raw', 'safe', 'name', or "
                          "'none'"));

  // "101%" is at least 100, so parsing cran's threshold fails and resolution stops there.
  Configuration bad = storageConfig();
  bad.StorageAlerts["cran"] = alertConfig("101%", "");
  EXPECT_THAT(resolveStorageAlerts(bad), IsErrorWith(HasSubstr("for class 'cran'")));
}

}  // namespace
}  // namespace config
