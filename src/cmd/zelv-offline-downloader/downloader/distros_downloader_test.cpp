#include "cmd/zelv-offline-downloader/downloader/distros_downloader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/test_support.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace getter {
namespace {

using ::testing::ElementsAre;

class DistrosTest : public ::testing::Test {
 protected:
  DefaultDistrosDownloader downloader(bool dry_run) {
    return {.Cmd = command_, .Downloader = engine_, .Verbose = false, .DryRun = dry_run, .Retries = 2};
  }

  testsupport::TempDir served_;
  testsupport::TempDir dest_;
  fakesync::Service service_{served_.path()};
  CachedDownloader engine_{ClientOptions{}, ""};
  testing::RecordingCommand command_;
};

TEST_F(DistrosTest, LandsBelowTheSchemaDirectory) {
  service_.Put("mirror/distros/v2/distros.json", R"({"All":[]})");
  ASSERT_TRUE(downloader(false).Download(service_.BaseURL() + "/mirror/", "v2", dest_.path().string()));
  EXPECT_EQ(testsupport::ReadFile(dest_.path() / "distros/v2/distros.json"), R"({"All":[]})");
  EXPECT_EQ(testsupport::Mode(dest_.path() / "distros/v2"), 0700U);
  EXPECT_THAT(command_.Lines(), ElementsAre("Downloading the list of supported platforms",
                                            "Supported platforms download complete"));
}

TEST_F(DistrosTest, DryRunOnlyPrints) {
  ASSERT_TRUE(downloader(true).Download(service_.BaseURL(), "v1", dest_.path().string()));
  EXPECT_THAT(command_.Lines(), ElementsAre("Downloading the list of supported platforms",
                                            "Supported platforms download complete"));
  EXPECT_TRUE(std::filesystem::is_empty(dest_.path()));
  EXPECT_TRUE(service_.Log().empty());

  const auto failed = downloader(true).Download("http://[::1", "v1", dest_.path().string());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), ::testing::StartsWith("parse \"http://[::1\""));
}

TEST_F(DistrosTest, BatchFailureIsReturned) {
  const auto failed = downloader(false).Download(service_.BaseURL(), "v2", dest_.path().string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "not found (404) when getting " + service_.BaseURL() + "/distros/v2/distros.json");
  EXPECT_THAT(command_.Lines(), ElementsAre("Downloading the list of supported platforms"));
}

}  // namespace
}  // namespace getter
