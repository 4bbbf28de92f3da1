/*
 * Exercises the distros adapter end to end against a fake sync service. A configuration file is
 * written and loaded through the process arguments, and the adapter's URL, credentials and storage
 * roots are checked against it. A real refresh then runs against the fake service, and a reload is
 * shown to reach the adapter. Finally the mirror password is checked to stay out of every log and
 * printed line.
 */
#include "config/distros_refresh.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/process.hpp"
#include "core/testing/matchers.hpp"
#include "distros/refresh/testing/memory_cache.hpp"
#include "slog/line_logger.hpp"
#include "slog/testing/capture.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsOkAndHolds;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A distinctive password, so that a substring search over the output finds any leak.
constexpr std::string_view kPassword = "s3cret-mirror-pw";

class DistrosRefreshConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("HALVERN_WY_CONFIG");
    // The line logger prints into printed_ so its output can be searched. TearDown restores
    // stderr, the process arguments and the default logger.
    slog::StandardLineLogger().SetOutput(printed_);
  }
  void TearDown() override {
    slog::StandardLineLogger().SetOutput(std::cerr);
    SetProcessArguments({});
    slog::SetDefault(previous_);
  }

  // The configuration of the file, loaded and with its runtime manifest settings.
  std::shared_ptr<const Configuration> load(const std::string& sections) {
    // SystemLog points into the temporary directory so the system log file can be read afterwards.
    const fs::path file = dir_.path() / "server.gcfg";
    testsupport::WriteFile(
        file, "[Logging]\nSystemLog = " + (dir_.path() / "system.log").string() + "\n" + sections);
    // Load reads the file named by --config on the process arguments, so those are set before it
    // runs.
    SetProcessArguments({"halvern-wy", "--config", file.string()});
    auto config = std::make_shared<Configuration>(NewDefaultConfiguration());
    EXPECT_OK(config->Load(true, false));
    // The manifest and distros settings are resolved after loading, since the adapter reads their
    // runtime values.
    EXPECT_OK(ResolveManifestSettings(*config));
    EXPECT_OK(ResolveDistrosSettings(*config));
    return config;
  }

  const testsupport::TempDir dir_;
  fakesync::Service service_{dir_.path() / "served"};
  std::ostringstream printed_;
  slog::Logger previous_ = slog::Default();
};

TEST_F(DistrosRefreshConfigurationTest, ARefreshReadsTheLoadedConfiguration) {
  service_.Put("distros/v2/distros.json", R"({"RVersions":["4.8"]})");
  const std::string storage = (dir_.path() / "storage").string();
  const auto config = load(fmt::format(
      "[Manifest]\nURL = {}/\nUser = mirror\nPassword = {}\n[FileStorage \"packages\"]\nLocation = {}\n",
      service_.BaseURL(), kPassword, storage));
  const auto adapted = std::make_shared<DistrosRefreshConfiguration>(config);

  EXPECT_THAT(adapted->DistrosManifestURL(), IsOkAndHolds(service_.BaseURL() + "/distros/v2/distros.json"));
  const auto credentials = adapted->CRANCredentials();
  ASSERT_TRUE(credentials.has_value());
  EXPECT_EQ(credentials->user, "mirror");
  EXPECT_EQ(credentials->password, kPassword);
  // The credentials hold a bare host, so the scheme is prepended to compare it with the fake
  // service's base URL.
  EXPECT_EQ("http://" + credentials->host, service_.BaseURL());
  EXPECT_THAT(adapted->FileStorageLocations(), ElementsAre(storage));

  const slog::testing::CaptureLog log;
  auto catalogue = distros::NewDistroList({"all"});
  distros::DistroListRefresher refresher(catalogue);
  util::Stopper stopper;
  // Waiting on the returned handle makes the log and catalogue checks run after the refresh
  // completes.
  refresher
      .StartRefreshing(context::Context(), adapted,
                       std::make_shared<distros::testing::MemoryCache>(adapted->FileStorageLocations()),
                       std::make_shared<distros::NotificationQueue>(), stopper.Subscribe("distros refresh"))
      ->wait();
  EXPECT_THAT(log.Lines(), Contains("INFO Updated supported distributions and R versions to latest"));
  EXPECT_THAT(catalogue->RVersions(), ElementsAre("4.8"));
  stopper.Stop();

  // A reload of the configuration reaches the next refresh.
  Configuration reloaded = *config;
  // The copy shares its runtime settings with config, so publishing the moved URL changes what the
  // adapter reports through the original.
  reloaded.Manifest.URL = service_.BaseURL() + "/moved/";
  reloaded.UpdateReloadableManifestConfigs();
  EXPECT_THAT(adapted->DistrosManifestURL(),
              IsOkAndHolds(service_.BaseURL() + "/moved/distros/v2/distros.json"));

  // The password reaches no log record and no printed line.
  EXPECT_THAT(log.Lines(), Each(Not(HasSubstr(kPassword))));
  // The system log file on disk is searched as well as the captured records.
  EXPECT_THAT(testsupport::ReadFile(dir_.path() / "system.log"), Not(HasSubstr(kPassword)));
  EXPECT_THAT(printed_.str(), Not(HasSubstr(kPassword)));
}

}  // namespace
}  // namespace config
