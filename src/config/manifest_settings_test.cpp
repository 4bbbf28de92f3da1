#include "config/manifest_settings.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "slog/line_logger.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class ManifestSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    offline_ = fs::path(::testing::TempDir()) /
               ("manifest-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(offline_);
    slog::StandardLineLogger().SetOutput(lines_);
  }
  void TearDown() override { slog::StandardLineLogger().SetOutput(std::cerr); }

  std::string fileURL() const { return "file://" + offline_.string() + "/"; }

  fs::path offline_;
  std::ostringstream lines_;
  Configuration config_ = NewDefaultConfiguration();
};

TEST_F(ManifestSettingsTest, FileRootGivesEverySourceItsDirectoryAndCreatesIt) {
  config_.Manifest.URL = fileURL();
  slog::testing::CaptureLog log;
  ASSERT_OK(ResolveManifestSettings(config_));
  ASSERT_OK(ResolveDistrosSettings(config_));
  const std::string root = "file://" + offline_.string();
  EXPECT_EQ(config_.CRAN.GetManifestURL(), root + "/manifest");
  EXPECT_EQ(config_.Bioconductor.GetManifestURL(), root + "/bioc/manifest");
  EXPECT_EQ(config_.PyPI.GetManifestURL(), root + "/pypi/manifest");
  EXPECT_EQ(config_.OpenVSX.GetManifestURL(), root + "/openvsx/v1");
  EXPECT_EQ(config_.Vulnerabilities.GetManifestURL(), root);
  EXPECT_EQ(config_.Distros.GetManifestURL(), root);
  EXPECT_THAT(config_.Distros.GetDistrosManifestURL(), IsOkAndHolds(root + "/distros/v2/distros.json"));
  EXPECT_THAT(config_.SystemRequirements.GetManifestURL(), IsOkAndHolds(root + "/sysreqs/v1"));
  EXPECT_EQ(config_.CRAN.GetServerRootURL(), root);
  EXPECT_EQ(config_.CRAN.ReloadableSettings()->ManifestPath(), root + "/manifest/v4");
  EXPECT_EQ(fs::status(offline_ / "bioc" / "manifest").permissions(), fs::perms::owner_all);
  EXPECT_THAT(log.Lines(), Contains(StartsWith("WARN Assuming offline mode and creating path that did not exist.")));

  // A copy shares the runtime settings.
  const Configuration copy = config_;
  EXPECT_EQ(copy.CRAN.ReloadableSettings(), config_.CRAN.ReloadableSettings());
}

TEST_F(ManifestSettingsTest, HttpRootsAndVerbatimSectionURLs) {
  config_.Manifest.URL = "https://user:secret@sync.example/";
  config_.PyPI.ManifestURL = DefaultManifestURL("/pypi/manifest") + "/";  // one character off: used as written
  config_.OpenVSX.ManifestURL = "http://mirror.example/vsx";
  slog::testing::CaptureLog log;
  ASSERT_OK(ResolveManifestSettings(config_));
  ASSERT_OK(ResolveDistrosSettings(config_));
  EXPECT_EQ(config_.CRAN.GetManifestURL(), "https://user:secret@sync.example/manifest");
  EXPECT_EQ(config_.PyPI.GetManifestURL(), DefaultManifestURL("/pypi/manifest"));
  EXPECT_EQ(config_.Bioconductor.GetServerRootURL(), "https://user:secret@sync.example/bioc");
  EXPECT_THAT(config_.Distros.GetDistrosManifestURL(),
              IsOkAndHolds("https://user:secret@sync.example/distros/v2/distros.json"));
  EXPECT_THAT(config_.SystemRequirements.GetManifestURL(), IsOkAndHolds("https://user:secret@sync.example/sysreqs/v1"));
  EXPECT_THAT(log.Lines(), ElementsAre("WARN ManifestURL is configured with an insecure address. manifest_type=OpenVSX "
                                       "url=http://mirror.example/vsx"));
}

TEST_F(ManifestSettingsTest, BadURLsFailResolution) {
  config_.CRAN.ManifestURL = "";
  EXPECT_THAT(ResolveManifestSettings(config_), IsErrorWith("error parsing `CRAN.ManifestURL`: parse \"\": empty url"));

  Configuration relative = NewDefaultConfiguration();
  relative.Bioconductor.ManifestURL = "mirror/bioc";
  EXPECT_THAT(ResolveManifestSettings(relative),
              IsErrorWith("error parsing `Bioconductor.ManifestURL`: parse \"mirror/bioc\": invalid URI for request"));

  ReloadableSettings settings;
  EXPECT_THAT(settings.ValidateAndParseManifestURL(config_, "Git", config_.CRAN),
              IsErrorWith("unknown manifest type: Git"));
}

TEST_F(ManifestSettingsTest, UncreatableOfflineDirectoryIsOnlyAWarning) {
  config_.Vulnerabilities.ManifestURL = "file:///proc/zelv-no-such-directory";
  slog::testing::CaptureLog log;
  ASSERT_OK(ResolveManifestSettings(config_));
  EXPECT_THAT(log.Lines(), Contains(AllOf(StartsWith("WARN Could not create manifest directory;"),
                                          HasSubstr("manifest_type=Vulns"))));
}

TEST_F(ManifestSettingsTest, OfflineHashFollowsTheRequirementsFile) {
  fs::create_directories(offline_ / "manifest/v4/1/rsf");
  std::ofstream(offline_ / "manifest/v4/1/checkpoints.json") << R"({"checkpoints":[{"id":"20240301"}]})";
  std::ofstream(offline_ / "manifest/v4/1/rsf/20240301.rsf.requirements.txt") << "ggplot2\n";
  config_.Manifest.URL = fileURL();
  ASSERT_OK(ResolveManifestSettings(config_));
  EXPECT_THAT(config_.CRAN.ReloadableSettings()->GetOfflineHash(), ::testing::MatchesRegex("[0-9a-f]{64}"));

  fs::remove(offline_ / "manifest/v4/1/rsf/20240301.rsf.requirements.txt");
  config_.UpdateReloadableManifestConfigs();
  EXPECT_EQ(config_.CRAN.ReloadableSettings()->GetOfflineHash(), "");
}

TEST_F(ManifestSettingsTest, RefreshAppliesNewValuesAndKeepsOldOnesOnError) {
  config_.CRAN.ManifestPinned.value = "2024-01-02";
  ASSERT_OK(ResolveManifestSettings(config_));
  const auto cran = config_.CRAN.ReloadableSettings();

  Configuration next = config_;
  next.Manifest.URL = "https://other.example";
  next.CRAN.SchemaVersion = "v5";
  next.CRAN.ForceMajorVersion = 2;
  next.CRAN.FutureMigrator = true;
  next.CRAN.LimitMinorVersion = "v4/2.1";
  slog::testing::CaptureLog log;
  next.UpdateReloadableManifestConfigs();
  EXPECT_EQ(cran->GetManifestURL(), "https://other.example/manifest");
  EXPECT_EQ(cran->Values().SchemaVersion, "v5");
  EXPECT_EQ(cran->Values().ForceMajorVersion, 2);
  EXPECT_TRUE(cran->Values().FutureMigrator);
  EXPECT_EQ(cran->Values().LimitMinorVersion.Raw, "v4/2.1");
  EXPECT_THAT(log.Lines(), IsEmpty());
  const std::string printed = lines_.str();
  EXPECT_THAT(printed, HasSubstr("Updating CRAN.LimitMinorVersion to v4/2.1\n"));
  EXPECT_THAT(printed, HasSubstr("Updating CRAN.ManifestURL to https://other.example/manifest\n"));
  EXPECT_THAT(printed, HasSubstr("Updating CRAN.SchemaVersion to v5.\n"));
  EXPECT_THAT(printed, HasSubstr("Updating CRAN.ForceMajorVersion to 2.\n"));
  EXPECT_THAT(printed, HasSubstr("Updating CRAN.FutureMigrator to true.\n"));
  EXPECT_THAT(printed, HasSubstr("Updating Vulns.ManifestURL to https://other.example\n"));
  EXPECT_THAT(printed, Not(HasSubstr("ManifestPinned")));

  next.CRAN.ManifestPinned.value = "yesterday";
  next.PyPI.ManifestURL = "";
  next.UpdateReloadableManifestConfigs();
  EXPECT_EQ(cran->Values().Pin.value, "2024-01-02");
  EXPECT_THAT(log.Lines(),
              ElementsAre("ERROR Unable to update CRAN.ManifestPinned setting; CRAN.ManifestPinned must be a valid "
                          "date in YYYY-MM-DD format value=yesterday",
                          StartsWith("ERROR Unable to update PyPI.ManifestURL via SIGHUP error=error parsing")));
  EXPECT_EQ(config_.PyPI.GetManifestURL(), "https://other.example/pypi/manifest");  // the previous refresh's
}

TEST_F(ManifestSettingsTest, ReadersSeeWholeRefreshesWhileAReloadRuns) {
  ASSERT_OK(ResolveManifestSettings(config_));
  const auto cran = config_.CRAN.ReloadableSettings();
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::thread reader([&] {
    while (!done.load()) {
      const ManifestValues values = cran->Values();
      torn += values.ManifestURL.starts_with(values.URL) ? 0 : 1;
    }
  });
  Configuration next = config_;
  for (int i = 0; i < 50; ++i) {
    next.Manifest.URL = fmt::format("https://mirror{}.example", i);
    next.CRAN.updateReloadableConfig(next);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(cran->GetManifestURL(), "https://mirror49.example/manifest");
}

TEST_F(ManifestSettingsTest, FetchSectionsDescribeThemselves) {
  const std::vector<const FetchConfig*> sections = {&config_.CRAN, &config_.Bioconductor, &config_.PyPI,
                                                    &config_.OpenVSX};
  config_.Storage.VSX = "s3";
  std::vector<std::string> names;
  for (const FetchConfig* section : sections) {
    names.push_back(section->GetSection() + ":" + section->GetStorageType(config_) + ":" +
                    section->GetPackageRetention());
    EXPECT_EQ(section->GetDefaultManifestURL(), section->getInternalManifestURL());
  }
  EXPECT_THAT(names, ElementsAre("CRAN::auto", "Bioconductor::auto", "PyPI::auto", "OpenVSX:s3:auto"));
  config_.PyPI.SetPackageRetention(true);
  EXPECT_TRUE(config_.PyPI.CachePackages());
  EXPECT_FALSE(config_.CRAN.CachePackages());
}

}  // namespace
}  // namespace config
