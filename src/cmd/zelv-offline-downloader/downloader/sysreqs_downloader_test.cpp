#include "cmd/zelv-offline-downloader/downloader/sysreqs_downloader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/test_support.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace getter {
namespace {

using ::testing::ElementsAre;
using testsupport::ReadFile;

class SysreqsTest : public ::testing::Test {
 protected:
  void SetUp() override { publish("1"); }

  void publish(std::string_view release) {
    service_.Put("sysreqs/v1/latest.tar.gz", fmt::format("tarball {}", release));
    service_.Put("sysreqs/v1/latest_checksum.txt", fmt::format("checksum {}", release));
    service_.Put("sysreqs/v1/latest_git_sha.txt", fmt::format("sha {}", release));
  }
  core::Status download(bool quiet = false) {
    DefaultSysreqsDownloader downloader{
        .Cmd = command_,
        .Downloader = engine_,
        .Verbose = false,
        .Quiet = quiet,
        .Retries = 1,
        .ProgressBar = [this](Command&, Downloader&, ProgressSignal& signal, bool, bool) {
          while (signal.WaitTick()) {
          }
          ++progress_runs_;
          signal.Answer();
        }};
    return downloader.DownloadSysreqs(service_.BaseURL(), dest_.path().string(), "v1");
  }
  std::filesystem::path target() const { return dest_.path() / "sysreqs/v1"; }

  testsupport::TempDir served_;
  testsupport::TempDir dest_;
  fakesync::Service service_{served_.path()};
  CachedDownloader engine_{ClientOptions{}, dest_.path().string()};
  testing::RecordingCommand command_;
  int progress_runs_ = 0;
};

TEST_F(SysreqsTest, EveryRunFetchesAllFilesAndKeepsTheLastAsBackups) {
  ASSERT_TRUE(download());
  EXPECT_THAT(command_.Lines(),
              ElementsAre("Downloading system requirement files", "System requirements downloads complete"));
  EXPECT_EQ(engine_.Total(), 3);
  EXPECT_EQ(progress_runs_, 1);

  publish("2");
  ASSERT_TRUE(download());
  EXPECT_EQ(service_.Count("GET"), 6);
  EXPECT_EQ(service_.Count("HEAD"), 0) << "the old files were moved aside before the batch";
  EXPECT_EQ(ReadFile(target() / "latest.tar.gz"), "tarball 2");
  EXPECT_EQ(ReadFile(target() / "latest.tar.gz.backup"), "tarball 1");
  EXPECT_EQ(ReadFile(target() / "latest_git_sha.txt.backup"), "sha 1");
}

TEST_F(SysreqsTest, FailedBatchRestoresThePreviousFiles) {
  ASSERT_TRUE(download());
  publish("2");
  service_.Inject("/sysreqs/v1/latest_git_sha.txt", {{.status = 500}});
  const auto failed = download(/*quiet=*/true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "bad status code: 500 when getting " + service_.BaseURL() + "/sysreqs/v1/latest_git_sha.txt");
  EXPECT_EQ(ReadFile(target() / "latest.tar.gz"), "tarball 1");
  EXPECT_EQ(ReadFile(target() / "latest_checksum.txt"), "checksum 1");
  EXPECT_EQ(ReadFile(target() / "latest_git_sha.txt"), "sha 1");
  EXPECT_EQ(command_.Lines().size(), 2U) << "quiet prints nothing";
  EXPECT_EQ(progress_runs_, 2) << "the progress task is answered on failure too";
}

TEST_F(SysreqsTest, FailedBackupRenamePutsBackWhatItMoved) {
  ASSERT_TRUE(download());
  service_.ClearLog();
  // A directory in the way of the second backup makes its rename fail.
  std::filesystem::create_directory(target() / "latest_checksum.txt.backup");
  const auto failed = download();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(),
              ::testing::StartsWith("rename " + (target() / "latest_checksum.txt").string()));
  EXPECT_EQ(ReadFile(target() / "latest.tar.gz"), "tarball 1");
  EXPECT_FALSE(std::filesystem::exists(target() / "latest.tar.gz.backup"));
  EXPECT_EQ(ReadFile(target() / "latest_checksum.txt"), "checksum 1");
  EXPECT_EQ(ReadFile(target() / "latest_git_sha.txt"), "sha 1");
  EXPECT_THAT(service_.Log(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace getter
