/*
 * Tests the server resolution steps against real directories under a per-process scratch
 * directory, capturing the log to check warnings. The listener checks run through a table of
 * cases; before each call every row sets both listeners, the certificate and key, permanence and
 * the warning switch. The data-hierarchy fixture points DataDir and TempDir into the scratch
 * directory and creates only TempDir. The deprecation and session tests reuse one Configuration
 * across steps, so each expectation depends on what the previous step left behind.
 */
#include "config/server_resolution.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "internal/server_resolution.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsErrorWith;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Named after the process id so that concurrent test processes do not collide. Leftovers are
// removed on construction, and the whole tree is removed on destruction.
class ScratchDir {
 public:
  ScratchDir() : path_(fs::temp_directory_path() / fmt::format("config-resolution-{}", ::getpid())) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the permission bits, including setuid, setgid and sticky. The stat result is ignored,
// and because the struct starts zeroed, a missing path reads as 0.
unsigned mode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(ListenerChecksTest, SocketDirectoryAndListeners) {
  ScratchDir scratch;
  Configuration config = NewDefaultConfiguration();
  // A regular file passes, because CheckDomainSocketSettings fails only when the entry is missing.
  config.Server.SockFileDir = (scratch.path() / "file").string();
  std::ofstream(scratch.path() / "file") << "x";
  EXPECT_OK(CheckDomainSocketSettings(config));
  config.Server.SockFileDir = (scratch.path() / "missing").string();
  EXPECT_THAT(CheckDomainSocketSettings(config),
              IsErrorWith(StartsWith("Error: Could not create sock file. Directory " +
                                     config.Server.SockFileDir + " does not exist.: stat ")));
  config.Server.SockFileDir.clear();
  slog::testing::CaptureLog socket_log;
  EXPECT_OK(CheckDomainSocketSettings(config));
  EXPECT_THAT(
      socket_log.Lines(),
      ElementsAre(
          "INFO Admin service not configured. Ensure the Server.SockFileDir configuration is not empty"));

  struct Case {
    const char* http;
    const char* https;
    bool certificate;
    bool permanent;
    bool no_warning;
    const char* error;
    bool warns;
  };
  // The rows follow CheckHttpsSettings' order of checks: no listener, HTTPS without certificate
  // and key, permanent HTTPS without a listener, plain HTTP that warns, the same row silenced by
  // no_warning, and finally both listeners fully set.
  for (const Case& c : {
           Case{"", "", false, false, false, "Error: Neither HTTP.Listen nor HTTPS.Listen are configured",
                false},
           Case{"", ":443", false, false, false,
                "Error: Unable to start HTTPS: both HTTPS.Certificate and HTTPS.Key", false},
           Case{":80", "", false, true, false,
                "Error: HTTPS is set to be permanently enabled but is currently disabled.", false},
           Case{":80", "", false, false, false, "", true},
           Case{":80", "", false, false, true, "", false},
           Case{":80", ":443", true, true, false, "", false},
       }) {
    config.HTTP.Listen = c.http;
    config.HTTPS.Listen = c.https;
    config.HTTPS.Certificate = c.certificate ? "cert.pem" : "";
    config.HTTPS.Key = c.certificate ? "key.pem" : "";
    config.HTTPS.Permanent = c.permanent;
    config.HTTP.NoWarning = c.no_warning;
    slog::testing::CaptureLog log;
    if (*c.error == '\0') {
      EXPECT_OK(CheckHttpsSettings(config)) << c.http << "|" << c.https;
    } else {
      EXPECT_THAT(CheckHttpsSettings(config), IsErrorWith(StartsWith(c.error))) << c.http << "|" << c.https;
    }
    // The result of any line being logged must equal warns, so every row that expects an error
    // must also log nothing.
    EXPECT_EQ(!log.Lines().empty(), c.warns) << c.http << "|" << c.https;
  }
  config.HTTP.Listen = config.HTTPS.Listen = ":8080";
  EXPECT_THAT(CheckHttpListenerSettings(config),
              IsErrorWith("HTTP.Listen and HTTPS.Listen using same value"));
}

class DataHierarchyTest : public ::testing::Test {
 protected:
  // Only TempDir is created here. DataDir is left absent so that resolution has to create it.
  DataHierarchyTest() {
    config_.Server.DataDir = (scratch_.path() / "data").string();
    config_.Server.TempDir = (scratch_.path() / "tmp").string();
    fs::create_directories(config_.Server.TempDir);
  }

  ScratchDir scratch_;
  Configuration config_ = NewDefaultConfiguration();
  slog::testing::CaptureLog log_;
};

TEST_F(DataHierarchyTest, MakesTheTreeWithItsModes) {
  config_.Builder["kept"].DefaultOutputDir = "/elsewhere";
  config_.FileStorage["cran"].Location = (scratch_.path() / "cran-files").string();
  ::umask(022);
  ASSERT_OK(resolveDataHierarchy(config_));
  EXPECT_EQ(mode(config_.Server.DataDir), 0701u);
  EXPECT_EQ(config_.Sqlite.Dir, config_.Server.DataDir + "/db");
  EXPECT_EQ(mode(config_.Sqlite.Dir), 0700u);
  EXPECT_EQ(mode(scratch_.path() / "cran-files"), 0700u);
  EXPECT_EQ(config_.Git.BuilderDir, config_.Server.DataDir + "/git");
  EXPECT_THAT(config_.Git.GetUsedBuilderDirs(), ElementsAre(config_.Git.BuilderDir));
  EXPECT_EQ(config_.Server.StagingDir(), config_.Server.DataDir + "/packages/staging");
  EXPECT_EQ(mode(config_.Server.StagingDir()), 0700u);
  EXPECT_EQ(config_.Builder.at("kept").DefaultOutputDir, "/elsewhere");
  // The default builder had no output directory, so it inherits the resolved TempDir, while the
  // builder named kept keeps /elsewhere.
  EXPECT_EQ(config_.Builder.at("default").DefaultOutputDir, config_.Server.TempDir);
}

TEST_F(DataHierarchyTest, AnExistingDataDirectoryGainsTraversal) {
  fs::create_directories(config_.Server.DataDir);
  // Starts at 0700 to show that an existing directory is widened to 0701.
  fs::permissions(config_.Server.DataDir, fs::perms::owner_all);
  ASSERT_OK(resolveDataHierarchy(config_));
  EXPECT_EQ(mode(config_.Server.DataDir), 0701u);
}

TEST_F(DataHierarchyTest, TemporaryDirectoryRules) {
  struct Case {
    std::string temp;
    std::string error;
  };
  const std::string data = config_.Server.DataDir;
  // A TempDir equal to DataDir and one inside it both fail the containment check. A missing path
  // fails in resolveFile, and an empty TempDir fails in PathContains.
  for (const Case& c :
       {Case{data, "Server.DataDir (" + data + ") must not contain Server.TempDir (" + data + ")"},
        Case{data + "/tmp", "Server.DataDir (" + data + ") must not contain Server.TempDir"},
        Case{(scratch_.path() / "missing").string(),
             "The file '" + (scratch_.path() / "missing").string() + "' (resolved to "},
        Case{"", "Error determining whether Server.DataDir contains the path to Server.TempDir: "}}) {
    // Paths under DataDir are created so that resolution reaches the containment check instead of
    // failing on a missing directory.
    if (c.temp.starts_with(data)) {
      fs::create_directories(c.temp);
    }
    Configuration config = config_;
    config.Server.TempDir = c.temp;
    EXPECT_THAT(resolveDataHierarchy(config), IsErrorWith(StartsWith(c.error))) << c.temp;
  }
}

// With a non-sqlite provider no db directory appears. Staging still exists because the
// flush-interval check runs last.
TEST_F(DataHierarchyTest, OtherProvidersAndTheFlushInterval) {
  config_.Database.Provider = "pgx";
  config_.UsageData.FlushInterval = 0;
  EXPECT_THAT(resolveDataHierarchy(config_), IsErrorWith("`UsageData.FlushInterval` must be at least 1"));
  EXPECT_EQ(config_.Sqlite.Dir, "");
  EXPECT_FALSE(fs::exists(config_.Server.DataDir + "/db"));
  EXPECT_TRUE(fs::exists(config_.Server.StagingDir()));
}

TEST(DeprecatedSettingsTest, LauncherBinariesAndRetention) {
  Configuration config = NewDefaultConfiguration();
  {
    slog::testing::CaptureLog log;
    checkDeprecatedLauncherSettings(config);
    EXPECT_THAT(log.Lines(), IsEmpty());
    config.Launcher.Port = 5562;
    checkDeprecatedLauncherSettings(config);
    EXPECT_THAT(log.Lines(),
                ElementsAre(HasSubstr("WARN The `[Launcher]` configuration section has been deprecated")));
  }
  // The first call copies jammy because Distributions is still "all". The second call keeps jammy
  // because Distributions no longer reads "all".
  config.CRAN.Binaries = "jammy";
  resolveBinariesSettings(config);
  EXPECT_EQ(config.Binaries.Distributions, "jammy");
  config.CRAN.Binaries = "noble";
  resolveBinariesSettings(config);
  EXPECT_EQ(config.Binaries.Distributions, "jammy");

  slog::testing::CaptureLog log;
  // With HistoryRetention at its default, 12h takes effect for both retention fields, and the log
  // shows that default as 395d.
  config.PackageVulnerabilities.EmailHistoryRetention = Hours(12);
  resolvePackageVulnerabilitiesRetention(config);
  EXPECT_EQ(config.PackageVulnerabilities.HistoryRetention, Hours(12));
  EXPECT_EQ(config.PackageVulnerabilities.RemovedServerRetention, Hours(12));
  EXPECT_THAT(log.Lines(),
              ElementsAre(HasSubstr("Its value is in effect because "
                                    "`PackageVulnerabilities.HistoryRetention` is at its default. "
                                    "Replace it with `PackageVulnerabilities.HistoryRetention`. "
                                    "EmailHistoryRetention=12h0m0s HistoryRetention=395d")));
  config.PackageVulnerabilities.HistoryRetention = Days(30);
  resolvePackageVulnerabilitiesRetention(config);
  EXPECT_EQ(config.PackageVulnerabilities.HistoryRetention, Days(30));
  EXPECT_THAT(log.Lines().back(), HasSubstr("has been deprecated and is ignored"));
}

TEST(SessionWarningsTest, LifetimeInactivityAndSameSite) {
  Configuration config = NewDefaultConfiguration();
  // A Lifetime of 30h gives a recommended inactivity of 10h, below the 24h set, so only the
  // inactivity warning appears.
  config.Authentication.Lifetime = Hours(30);
  config.Authentication.Inactivity = Hours(24);
  {
    slog::testing::CaptureLog log;
    warnOnInsecureSessions(config);
    EXPECT_THAT(log.Lines(),
                ElementsAre("WARN The period currently allowed by Authentication.Inactivity is considered "
                            "too long. For increased security, use the recommended maximum value or "
                            "less. inactivity_setting=24h0m0s recommended_max=10h0m0s"));
  }
  // 100h exceeds 72h, and a zero Inactivity counts as unset, so two warnings appear in that order.
  config.Authentication.Lifetime = Hours(100);
  config.Authentication.Inactivity = Duration();
  {
    slog::testing::CaptureLog log;
    warnOnInsecureSessions(config);
    EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("lifetime_setting=100h0m0s"),
                                         HasSubstr("Inactivity is not configured.  For increased security")));
  }
  config.Server.SameSite.value = "None";
  {
    slog::testing::CaptureLog log;
    warnOnSameSiteInsecure(config);
    EXPECT_THAT(log.Lines(), Contains(HasSubstr("Server.SameSite option is set to 'None'")));
  }
  config.HTTP.ForceSecure = true;
  slog::testing::CaptureLog log;
  warnOnSameSiteInsecure(config);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

}  // namespace
}  // namespace config
