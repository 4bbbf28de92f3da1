/*
 * Tests the reading steps on the small testing::Record. They cover how file syntax reaches each
 * kind of setting, which file errors stop the read before the environment, and how content without
 * a place becomes findings. They also cover how variables override the file, which near misses are
 * unrecognised, and how named subsections come from the file, the environment and templates. A
 * fixture writes real files in a per-test directory to check the byte-order mark, the open error
 * and the fresh environment snapshot at each call. The default prefix lacks a trailing "_", so
 * adding the separator is exercised throughout.
 */
#include "internal/read.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/test_record.hpp"

namespace gcfgenv {
namespace {

using ::core::testing::IsErrorWith;
using ::core::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using ::testing::Optional;
using ::testing::Property;
using testing::Record;

// Reads through the snapshot entry point, with no variables unless some are given.
core::Result<Report> read(Record& record, std::string_view text, const EnvMap& env = {},
                          std::string_view prefix = "WENDRY") {
  return readWithMapIntoReport(text, env, prefix, testing::recordDesc(), &record);
}

// [server] and [Server] reach the same section, and both spellings of CustomHeader append in
// order.
TEST(ReadTest, FileSyntaxReachesTheSettings) {
  Record record;
  const auto report = read(record, R"(
; a comment
# another
[server]
  DataDir = "/srv/with  two" blanks   ; trailing comment
  enabled
  count = 0x10
  verbosity = 010
  Shared
  customheader = X-One: 1
  CustomHeader = "X-Two: \"quoted\" \\ \t tab"
  temperature = 21C
  Ratio = 0.25
[Server]
  Small = 7 \
)");
  ASSERT_OK(report);
  EXPECT_EQ(report->findings, std::nullopt);
  const testing::ServerConfig& server = record.Server;
  // The quotes go, but their inner blanks and the blank after them stay; trailing blanks and the
  // comment are dropped.
  EXPECT_EQ(server.DataDir, "/srv/with  two blanks");
  // A bare key sets a boolean to true, and the optional Shared takes it too.
  EXPECT_TRUE(server.Enabled);
  EXPECT_EQ(server.Count, 16);
  // The leading 0 of 010 makes it octal, which is 8.
  EXPECT_EQ(server.Verbosity, testing::Level{8});
  EXPECT_EQ(server.Shared, std::optional<bool>(true));
  EXPECT_THAT(server.CustomHeaders, ElementsAre("X-One: 1", "X-Two: \"quoted\" \\ \t tab"));
  EXPECT_EQ(server.Temperature.degrees, 21);
  EXPECT_EQ(server.Ratio, 0.25);
  // The backslash before the final line end continues the value, which still reads as 7.
  EXPECT_EQ(server.Small, 7);
}

TEST(ReadTest, FatalFileErrorsStopBeforeTheEnvironment) {
  const EnvMap env = {{"WENDRY_SERVER_DATADIR", "/data"}};
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"[Server\nDataDir = x\n", "line 1: invalid section header"},
      {"DataDir = x\n", "line 1: variable outside any section"},
      {"[Server]\nDataDir = \"open\n", "line 2: unterminated quoted value"},
      {"[Server]\nDataDir = a\\qb\n", "line 2: invalid escape sequence in value"},
      {"[Server]\n\n9x = 1\n", "line 3: invalid variable name"},
      {"[Server]\nDataDir\n", R"(line 2: section "Server", variable "DataDir": missing value)"},
      {"[Server]\nCount = ten\n",
       R"(line 2: section "Server", variable "Count": failed to parse "ten" as int64: invalid syntax)"},
      {"[Server]\nEnabled = maybe\n", "failed to parse bool `maybe`"},
      {"[Server]\nTemperature = warm\n", "not a temperature"},
  };
  for (const auto& c : cases) {
    Record record;
    EXPECT_THAT(read(record, c.text, env), IsErrorWith(HasSubstr(c.want))) << c.text;
    EXPECT_NE(record.Server.DataDir, "/data") << c.text;
  }
}

// Nope gives one finding despite its variable, and Data-Dir spells DATA_DIR. BaseOIDC names no
// settable field, even where it is embedded. Findings are joined in file order, and the variable
// is still applied.
TEST(ReadTest, ContentWithoutAPlaceIsReportedAfterTheEnvironmentIsApplied) {
  Record record;
  const auto report = read(record, R"([Nope]
a = 1
[Server "sub"]
DataDir = x
[Server]
Data-Dir = y
BaseOIDC = z
[OpenIDConnect]
BaseOIDC = z
)",
                           {{"WENDRY_SERVER_DATADIR", "/data"}});
  ASSERT_OK(report);
  EXPECT_EQ(record.Server.DataDir, "/data");
  EXPECT_THAT(report->applied, ElementsAre("WENDRY_SERVER_DATADIR"));
  ASSERT_TRUE(report->findings.has_value());
  EXPECT_EQ(report->findings->message(),
            "can't store data at section \"Nope\"\n"
            "can't store data at section \"Server\", subsection \"sub\"\n"
            "can't store data at section \"Server\", variable \"Data-Dir\"\n"
            "can't store data at section \"Server\", variable \"BaseOIDC\"\n"
            "can't store data at section \"OpenIDConnect\", variable \"BaseOIDC\"");
}

TEST(ReadTest, OverridesWinAndNearMissesAreUnrecognised) {
  Record record;
  const auto report = read(record, "[Server]\nDataDir = /file\nCustomHeader = a\nCustomHeader = b\nCustomHeader = c\n",
                           {
                               {"WENDRY_SERVER_DATADIR", "/data"},
                               {"WENDRY_SERVER_DATA_DIR", "/other"},
                               {"WENDRY_SERVER_CUSTOMHEADER", "d,e"},
                               {"WENDRY_SERVER_ENABLED", " Yes"},
                               {"WENDRY_OPENIDCONNECT_ISSUER", "https://id"},
                               {"WENDRY_OPENIDCONNECT_BASEOIDC", "x"},
                               {"WENDRY_ENCRYPTION_KEY", "secret"},
                               {"OTHER_SERVER_DATADIR", "/nope"},
                           });
  ASSERT_OK(report);
  EXPECT_EQ(record.Server.DataDir, "/data");
  // The variable is split at commas and its parts appended after the file's three.
  EXPECT_THAT(record.Server.CustomHeaders, ElementsAre("a", "b", "c", "d", "e"));
  // A leading blank and mixed case still read as true.
  EXPECT_TRUE(record.Server.Enabled);
  // Issuer is promoted from the embedded base.
  EXPECT_EQ(record.OpenIDConnect.Issuer, "https://id");
  EXPECT_THAT(report->applied, ElementsAre("WENDRY_OPENIDCONNECT_ISSUER", "WENDRY_SERVER_CUSTOMHEADER",
                                           "WENDRY_SERVER_DATADIR", "WENDRY_SERVER_ENABLED"));
  // Both start with a section prefix but match no setting. ENCRYPTION is no section and OTHER_ is
  // not the prefix, so those two are not listed.
  EXPECT_THAT(report->unrecognised, ElementsAre("WENDRY_OPENIDCONNECT_BASEOIDC", "WENDRY_SERVER_DATA_DIR"));
}

TEST(ReadTest, AFailingOverrideNamesTheVariableAndStops) {
  Record record;
  // DataDir precedes Enabled in the walk of Server, so it is applied before Enabled fails.
  const auto report =
      read(record, "", {{"WENDRY_SERVER_DATADIR", "/data"}, {"WENDRY_SERVER_ENABLED", "maybe"}});
  EXPECT_THAT(report, IsErrorWith(Eq("environment variable WENDRY_SERVER_ENABLED: failed to parse bool `maybe`")));
  EXPECT_EQ(record.Server.DataDir, "/data");  // applied before the failure
}

TEST(ReadTest, WithoutPrefixVariablesAreSectionKeyAndNothingIsUnrecognised) {
  Record record;
  // The section prefix is just "SERVER_", and SERVER_NOPE is not reported.
  const auto report = read(record, "", {{"SERVER_DATADIR", "/data"}, {"SERVER_NOPE", "x"}}, "");
  ASSERT_OK(report);
  EXPECT_EQ(record.Server.DataDir, "/data");
  EXPECT_THAT(report->applied, ElementsAre("SERVER_DATADIR"));
  EXPECT_THAT(report->unrecognised, IsEmpty());
}

TEST(ReadTest, SubsectionsComeFromTheFileOrTheEnvironment) {
  Record record;
  // This subsection exists before the read, so neither the template nor the file fills it.
  record.Builder["default"] = {};
  // The file sets the template to base and 3, then creates fromfile from it and sets its Jobs to
  // 5.
  const auto report = read(record, R"([default-Builder]
Image = base
Jobs = 3
[Builder "fromfile"]
Jobs = 5
[FileStorage "cran"]
Location = /file
)",
                           {
                               {"WENDRY_FILESTORAGE_cran_LOCATION", "/env"},
                               {"WENDRY_FILESTORAGE_pypi_LOCATION", "/pypi"},
                               {"WENDRY_BUILDER_fromenv_IMAGE", "custom"},
                               {"WENDRY_BUILDER_default_JOBS", "9"},
                               {"WENDRY_DEFAULT_BUILDER_JOBS", "4"},
                               {"WENDRY_FILESTORAGE_LOCATION", "/unnamed"},
                               {"WENDRY_FILESTORAGE_cran_location", "lower case ends no setting"},
                           });
  ASSERT_OK(report);
  // cran existed after the file, so step one matched it.
  EXPECT_EQ(record.FileStorage.at("cran").Location, "/env");
  EXPECT_EQ(record.FileStorage.at("pypi").Location, "/pypi");  // a zero structure: no template
  // pypi_LOCATION created a named subsection, so the bare LOCATION creates no unnamed one and is
  // reported unrecognised.
  EXPECT_FALSE(record.FileStorage.contains(""));
  EXPECT_EQ(record.Builder.at("fromfile").Image, "base");  // copied from the template the file set
  EXPECT_EQ(record.Builder.at("fromfile").Jobs, 5);
  // default_JOBS reached the existing subsection, which keeps its empty Image.
  EXPECT_EQ(record.Builder.at("default").Jobs, 9);
  EXPECT_EQ(record.Builder.at("default").Image, "");
  // Created from the template as it stood after the file and the template's overrides.
  EXPECT_EQ(record.Builder.at("fromenv").Image, "custom");
  // DEFAULT_BUILDER_JOBS set the template to 4 before fromenv_IMAGE created fromenv from it, so
  // fromenv has Jobs 4 and its own Image.
  EXPECT_EQ(record.Builder.at("fromenv").Jobs, 4);
  EXPECT_EQ(record.Default_Builder.Jobs, 4);
  EXPECT_THAT(report->applied, ElementsAre("WENDRY_BUILDER_default_JOBS", "WENDRY_BUILDER_fromenv_IMAGE",
                                           "WENDRY_DEFAULT_BUILDER_JOBS", "WENDRY_FILESTORAGE_cran_LOCATION",
                                           "WENDRY_FILESTORAGE_pypi_LOCATION"));
  // The lower-case ending of cran_location matches no setting.
  EXPECT_THAT(report->unrecognised,
              ElementsAre("WENDRY_FILESTORAGE_LOCATION", "WENDRY_FILESTORAGE_cran_location"));
}

TEST(ReadTest, TheUnnamedSubsectionTakesBareKeysOnlyWithoutNamedOnes) {
  Record record;
  // No named subsection exists, so the bare key creates the unnamed one.
  const auto report = read(record, "", {{"WENDRY_FILESTORAGE_LOCATION", "/unnamed"}});
  ASSERT_OK(report);
  EXPECT_EQ(record.FileStorage.at("").Location, "/unnamed");
  EXPECT_THAT(report->applied, ElementsAre("WENDRY_FILESTORAGE_LOCATION"));

  Record from_file;
  // The header without a subsection made the unnamed subsection from the file, and the variable
  // then overrides it as an existing subsection.
  ASSERT_OK(read(from_file, "[FileStorage]\nLocation = /file\n", {{"WENDRY_FILESTORAGE_LOCATION", "/env"}}));
  EXPECT_EQ(from_file.FileStorage.at("").Location, "/env");
}

class ReadFileTest : public ::testing::Test {
 protected:
  std::filesystem::path write(std::string_view name, std::string_view bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  void SetUp() override {
    // The random seed and the test name keep tests and runs apart, and TearDown removes the
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("gcfgenv-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(ReadFileTest, AByteOrderMarkIsSkippedOnlyWhenWhole) {
  Record plain, marked;
  // The prefix matches no process variable, so only the file counts.
  ASSERT_OK(ReadFileWithEnvIntoReport(write("plain", "[Server]\nDataDir = /x\n"), "WENDRY_TEST_UNUSED",
                                      testing::recordDesc(), plain));
  ASSERT_OK(ReadFileWithEnvIntoReport(write("marked", "\xEF\xBB\xBF[Server]\nDataDir = /x\n"), "WENDRY_TEST_UNUSED",
                                      testing::recordDesc(), marked));
  EXPECT_EQ(plain.Server.DataDir, "/x");
  EXPECT_EQ(marked.Server.DataDir, "/x");

  Record partial;
  EXPECT_THAT(ReadFileWithEnvIntoReport(write("partial", "\xEF\xBB[Server]\n"), "WENDRY_TEST_UNUSED",
                                        testing::recordDesc(), partial),
              IsErrorWith(HasSubstr("line 1")));
  // Through a stream the mark is not skipped.
  std::istringstream stream("\xEF\xBB\xBF[Server]\n");
  EXPECT_THAT(ReadWithEnvIntoReport(stream, "WENDRY_TEST_UNUSED", testing::recordDesc(), partial),
              IsErrorWith(HasSubstr("line 1")));
}

TEST_F(ReadFileTest, TheProcessEnvironmentIsReadAtEachCall) {
  const std::filesystem::path file = write("config", "[Server]\nDataDir = /file\n");
  Record first, second;
  ::setenv("GCFGENVTEST_SERVER_DATADIR", "/first", 1);
  // Each call takes a new snapshot, so the second read sees the changed value.
  ASSERT_OK(ReadFileWithEnvIntoReport(file, "GCFGENVTEST", testing::recordDesc(), first));
  ::setenv("GCFGENVTEST_SERVER_DATADIR", "/second", 1);
  ASSERT_OK(ReadFileWithEnvIntoReport(file, "GCFGENVTEST", testing::recordDesc(), second));
  ::unsetenv("GCFGENVTEST_SERVER_DATADIR");
  EXPECT_EQ(first.Server.DataDir, "/first");
  EXPECT_EQ(second.Server.DataDir, "/second");
}

TEST_F(ReadFileTest, AMissingFileIsTheOpenError) {
  Record record;
  // The open error carries the system's message for a missing file.
  EXPECT_THAT(ReadFileWithEnvIntoReport(dir_ / "missing.gcfg", "WENDRY", testing::recordDesc(), record),
              IsErrorWith(HasSubstr("No such file or directory")));
}

}  // namespace
}  // namespace gcfgenv
