/*
 * Exercises loading: the choice of configuration file between arguments and HALVERN_WY_CONFIG,
 * flags over file values, failures on unknown flags, unknown sections and missing files, the
 * system and audit loggers, path resolution, data-directory creation with back-off, and
 * publication. The LoadTest fixture gives each test a fresh directory, clears the variable before
 * and after, and afterwards resets the process arguments and restores the default logger, which
 * Load replaces.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "config/process.hpp"
#include "core/testing/matchers.hpp"
#include "internal/directories.hpp"
#include "internal/server_flags.hpp"
#include "project/project.hpp"
#include "slog/testing/capture.hpp"
#include "testsupport/files.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsErrorWith;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Each line without its newline; a last line lacking one is still returned.
std::vector<std::string> lines(const fs::path& path) {
  std::vector<std::string> result;
  std::istringstream in(testsupport::ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

class LoadTest : public ::testing::Test {
 protected:
  // The directory is named after the test and emptied first, so files from an earlier run cannot
  // leak into this one.
  void SetUp() override {
    ::unsetenv("HALVERN_WY_CONFIG");
    dir_ = fs::path(::testing::TempDir()) / ("load-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ::unsetenv("HALVERN_WY_CONFIG");
    SetProcessArguments({});
    slog::SetDefault(previous_);
  }

  // The stream truncates any existing file and closes at the end of the statement, so the content
  // is on disk before the path is returned.
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << content;
    return path;
  }

  // A configuration file whose system log is a file in the test directory.
  fs::path writeConfig(const std::string& name, const std::string& sections) {
    // The caller's text follows the header, so a key written without its own section, such as
    // SystemLogLevel, lands in [Logging].
    return write(name, "[Logging]\nSystemLog = " + (dir_ / "system.log").string() + "\n" + sections);
  }

  // A program name goes first because Load skips the first argument when parsing flags.
  core::Status load(std::vector<std::string> args, bool required = true) {
    args.insert(args.begin(), "halvern-wy");
    SetProcessArguments(std::move(args));
    return config_.Load(required, false);
  }

  fs::path dir_;
  Configuration config_ = NewDefaultConfiguration();
  // Taken when the fixture is built, before any Load, so TearDown restores the logger that was in
  // place before the test.
  slog::Logger previous_ = slog::Default();
};

TEST(ConfigArgumentTest, FindsTheExactFlagWithItsFile) {
  using Args = std::vector<std::string>;
  // Only the first "=" splits, so "a=b.gcfg" stays whole; a bare -config gives nothing; names that
  // merely start with "config" never match.
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"p", "--config=/etc/x.gcfg"}, "/etc/x.gcfg"},
      {{"p", "--config", "/etc/x.gcfg"}, "/etc/x.gcfg"},
      {{"p", "-config=/etc/x.gcfg"}, "/etc/x.gcfg"},
      {{"p", "-config", "/etc/x.gcfg"}, "/etc/x.gcfg"},
      {{"p", "--config=/etc/a=b.gcfg"}, "/etc/a=b.gcfg"},
      {{"p", "--config=/a", "-config", "/b"}, "/b"},
      {{"p", "-config"}, ""},
      {{"p", "--configuration=/etc/x.gcfg"}, ""},
      {{"p", "-configx", "/etc/x.gcfg"}, ""},
  };
  for (const auto& [args, file] : cases) {
    EXPECT_EQ(configFileFromArguments(args), file) << args.back();
  }
}

// The first load has no arguments, so the variable decides; the second names a file, which wins
// over the still-set variable.
TEST_F(LoadTest, ArgumentWinsOverTheEnvironmentVariable) {
  const fs::path from_env = writeConfig("env.gcfg", "[Server]\nDataDir = /from-env\n");
  const fs::path from_arg = writeConfig("arg.gcfg", "[Server]\nDataDir = /from-arg\n");
  ::setenv("HALVERN_WY_CONFIG", from_env.c_str(), 1);
  ASSERT_OK(load({}));
  EXPECT_EQ(config_.Server.DataDir, "/from-env");
  EXPECT_EQ(config_.SourceFile(), from_env.string());

  Configuration second = NewDefaultConfiguration();
  SetProcessArguments({"halvern-wy", "--config=" + from_arg.string()});
  ASSERT_OK(second.Load(true, false));
  EXPECT_EQ(second.Server.DataDir, "/from-arg");
}

TEST_F(LoadTest, FlagsWinOverTheFileAndBadFilesFail) {
  const fs::path file = writeConfig("a.gcfg", "[HTTP]\nListen = :8000\n[Postgres]\nPassword = secret\n");
  // The flags come after the file is read and override its values; the password's Location shows
  // secret settings were located.
  ASSERT_OK(load({"-config", file.string(), "--listen", ":9000", "-data-dir=/srv", "-task-monitor"}));
  EXPECT_EQ(config_.HTTP.Listen, ":9000");
  EXPECT_EQ(config_.Server.DataDir, "/srv");
  EXPECT_TRUE(config_.Debug.TaskMonitor);
  EXPECT_EQ(config_.SourceFile(), file.string());  // as given by the flag
  EXPECT_EQ(config_.Postgres.Password.Location, "Postgres.Password");

  Configuration bad_flag = NewDefaultConfiguration();
  SetProcessArguments({"halvern-wy", "--config", file.string(), "--nope"});
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(bad_flag.Load(true, false), IsErrorWith("flag provided but not defined: -nope"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Usage of Kavel Wendry:"));

  // A section absent from the descriptor tables is a finding and fails with the load message
  // prefix.
  const fs::path unknown = write("unknown.gcfg", "[NoSuchSection]\nKey = 1\n");
  Configuration bad_file = NewDefaultConfiguration();
  SetProcessArguments({"halvern-wy", "--config", unknown.string()});
  EXPECT_THAT(bad_file.Load(true, false), IsErrorWith(StartsWith("Could not load configuration file " +
                                                                  unknown.string() + ". ")));

  Configuration missing = NewDefaultConfiguration();
  SetProcessArguments({"halvern-wy", "--config", "missing.gcfg"});
  // Taken before Load, so LastReload proves the stamp happens even though the file is missing.
  const auto before = std::chrono::system_clock::now();
  EXPECT_THAT(missing.Load(true, false),
              IsErrorWith(StartsWith("Could not load configuration file missing.gcfg. Please ensure that the file "
                                     "exists and is readable by your user or group. ")));
  EXPECT_GE(missing.LastReload(), before);
}

TEST_F(LoadTest, RequiredConfigurationMustBeNamed) {
  // SetUp cleared the variable and no argument names a file, so a required load has nothing to
  // read.
  EXPECT_THAT(load({}, true),
              IsErrorWith("No configuration loaded. Specify a configuration file using --config file.gcfg."));
}

TEST_F(LoadTest, SystemLoggerWritesLevelsFormatsAndDropsRepeatedDebugRecords) {
  const fs::path log = dir_ / "system.log";
  // The level is given with spaces, which are accepted; the log file is created with owner read
  // and write only.
  ASSERT_OK(load({"--config", writeConfig("a.gcfg", "SystemLogLevel = \" debug \"\n").string()}));
  EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  for (int i = 0; i < 2; ++i) {
    slog::Default().Debug("repeated debug", "n", 1);
    slog::Default().Info("repeated info", "n", 1);
  }
  const std::vector<std::string> written = lines(log);
  // Four lines: the logger's own DEBUG record naming its streams, one of the two repeated debug
  // records, and both repeated info records.
  ASSERT_THAT(written, SizeIs(4));
  EXPECT_THAT(written[0], AllOf(HasSubstr("DEBUG"), HasSubstr("source="), HasSubstr("configured log streams"),
                                HasSubstr(log.string())));
  EXPECT_THAT(written[1], HasSubstr("repeated debug"));
  EXPECT_THAT(written[2], HasSubstr("repeated info"));
  EXPECT_THAT(written[3], HasSubstr("repeated info"));

  // Loading again rebuilds the default logger on the same file, now writing JSON, so the newest
  // line parses as JSON.
  Configuration json = NewDefaultConfiguration();
  SetProcessArguments({"halvern-wy", "--config", writeConfig("b.gcfg", "SystemLogFormat = json\n").string()});
  ASSERT_OK(json.Load(true, false));
  slog::Default().Warn("as json", "k", "v");
  const nlohmann::json last = nlohmann::json::parse(lines(log).back());
  EXPECT_EQ(last["msg"], "as json");
  EXPECT_EQ(last["level"], "WARN");

  Configuration fallback = NewDefaultConfiguration();
  SetProcessArguments(
      {"halvern-wy", "--config",
       writeConfig("c.gcfg", "SystemLogFormat = xml\nSystemLogLevel = warning\n").string()});
  const std::size_t before = lines(log).size();
  ASSERT_OK(fallback.Load(true, false));
  const std::vector<std::string> after = lines(log);
  // Neither "xml" nor "warning" is accepted; each falls back with one warning, giving exactly two
  // new lines.
  ASSERT_THAT(after, SizeIs(before + 2));
  EXPECT_THAT(after[before], ContainsRegex("WARN invalid log level, setting to INFO level: \"?warning"));
  EXPECT_THAT(after[before + 1], HasSubstr("WARN invalid log format, setting to TEXT"));
}

TEST_F(LoadTest, UnopenableLogFilesAreSkippedWithAWarning) {
  const fs::path good = dir_ / "good.log";
  const std::string missing_dir = (dir_ / "no-such-dir" / "x.log").string();
  // The first listed output sits in a directory that does not exist; the second still opens and
  // receives the warning as its only line.
  const fs::path file = write("a.gcfg", "[Logging]\nSystemLog = " + missing_dir + ", " + good.string() + "\n");
  ASSERT_OK(load({"--config", file.string()}));
  EXPECT_THAT(lines(good), ElementsAre(AllOf(HasSubstr("WARN could not open file for log write"),
                                             HasSubstr(missing_dir))));
}

TEST_F(LoadTest, AuditLoggerWritesJsonAndFailsOnAnUnopenableFile) {
  const fs::path audit = dir_ / "audit.log";
  ASSERT_OK(load({"--config", writeConfig("a.gcfg", "[AuditLog]\nEnabled = true\nAuditLog = " + audit.string() + "\n")
                                  .string()}));
  ASSERT_TRUE(config_.AuditLogger().has_value());
  config_.AuditLogger()->Info("audited", "user", "u");
  // The audit file holds one JSON record carrying the message and the extra key as fields.
  const nlohmann::json line = nlohmann::json::parse(testsupport::ReadFile(audit));
  EXPECT_EQ(line["msg"], "audited");
  EXPECT_EQ(line["user"], "u");

  Configuration broken = NewDefaultConfiguration();
  const std::string missing = (dir_ / "no-such-dir" / "audit.log").string();
  SetProcessArguments({"halvern-wy", "--config",
                       writeConfig("b.gcfg", "[AuditLog]\nEnabled = true\nAuditLog = " + missing + "\n").string()});
  // Unlike the system log, an unopenable audit file fails Load, and no audit logger is kept.
  EXPECT_THAT(broken.Load(true, false),
              IsErrorWith("could not open file '" + missing + "' for audit log write: open " + missing +
                          ": No such file or directory"));
  EXPECT_FALSE(broken.AuditLogger().has_value());
}

TEST_F(LoadTest, ResetLoggerLevelReturnsToTheFirstLevelOfTheProcess) {
  // A fresh process, whose first logger has not been built yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetProcessArguments(
            {"halvern-wy", "--config", writeConfig("a.gcfg", "SystemLogLevel = trace\n").string()});
        Configuration first = NewDefaultConfiguration();
        static_cast<void>(first.Load(true, false));
        Configuration later = NewDefaultConfiguration();
        static_cast<void>(later.Load(true, false));
        later.Logging.SystemLogLevel = "ERROR";
        later.ResetLoggerLevel();
        std::exit(later.Logging.SystemLogLevel == "TRACE" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ResolveFileTest, ExpandsVariablesAndJoinsTheProjectRoot) {
  ::setenv("HALVERN_WY", "/opt/app", 1);
  project::Init();
  ::setenv("RESOLVE_TEST_DIR", "/srv/x", 1);
  EXPECT_EQ(resolveFile("logs/a.log", false).path, "/opt/app/logs/a.log");
  EXPECT_EQ(resolveFile("$RESOLVE_TEST_DIR/a", false).path, "/srv/x/a");
  // Both $NAME and ${NAME} are expanded; an unset variable becomes empty, leaving the trailing
  // "/".
  EXPECT_EQ(resolveFile("${RESOLVE_TEST_DIR}/b/$UNSET_RESOLVE_VAR", false).path, "/srv/x/b/");
  EXPECT_EQ(resolveFile("", true).path, "");

  // A missing file with must_exist still yields the resolved path, plus an error quoting the path
  // as written.
  const ResolvedFile missing = resolveFile("missing.txt", true);
  EXPECT_EQ(missing.path, "/opt/app/missing.txt");
  ASSERT_TRUE(missing.missing.has_value());
  EXPECT_EQ(missing.missing->message(), "The file 'missing.txt' (resolved to /opt/app/missing.txt) does not exist.");
}

TEST_F(LoadTest, CreateDataDirectoryBacksOffBetweenFourAttempts) {
  std::vector<std::chrono::milliseconds> waits;
  slog::testing::CaptureLog log;
  // Absent, and no one may create it, not even root.
  EXPECT_THAT(createDataDirectory(config_, "data", "/proc/zelv-no-such-directory/sub", fs::perms::owner_all,
                                  [&](std::chrono::milliseconds wait) { waits.push_back(wait); }),
              IsErrorWith(HasSubstr("mkdir")));
  // Four attempts leave three waits; each nominal wait is 1.5 times the one before (500, 750, 1125
  // ms), and the bounds allow half to one and a half of it, less one millisecond for rounding
  // down.
  ASSERT_THAT(waits, SizeIs(3));
  const double nominal[] = {500, 750, 1125};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    EXPECT_GE(waits[i].count(), nominal[i] * 0.5 - 1);
    EXPECT_LE(waits[i].count(), nominal[i] * 1.5);
  }

  // The nested directory is made on the first attempt, so the wait callback must never run.
  ASSERT_OK(createDataDirectory(config_, "data", dir_ / "made" / "deep", fs::perms::owner_all,
                                [](std::chrono::milliseconds) { FAIL() << "no wait after success"; }));
  // The directory is left read and execute only; ensureDirectoryPermissions adds the missing owner
  // write, giving full owner access.
  fs::permissions(dir_ / "made", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_OK(ensureDirectoryPermissions(config_, dir_ / "made", fs::perms::owner_write));
  EXPECT_EQ(fs::status(dir_ / "made").permissions(), fs::perms::owner_all);
}

TEST(PublishedConfigTest, GetConfigAnswersTheLastPublished) {
  // The published configuration is process-wide, so this expects no earlier test to have left one
  // and clears it at the end for later tests.
  EXPECT_EQ(GetConfig(), nullptr);
  auto first = std::make_shared<const Configuration>(NewDefaultConfiguration());
  auto second = std::make_shared<const Configuration>(NewDefaultConfiguration());
  SetConfig(first);
  SetConfig(second);
  EXPECT_EQ(GetConfig(), second);
  SetConfig(nullptr);
}

}  // namespace
}  // namespace config
