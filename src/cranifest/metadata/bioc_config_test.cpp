/*
 * Tests that NewBiocConfig keeps scalars as written, reports the first problem under the
 * ErrParseConfig sentinel with a fixed message prefix, and that ReadBiocConfig names the file.
 * They also check that a missing file fails before any decoding.
 */
#include "cranifest/metadata/bioc_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"

namespace metadata {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using core::testing::IsOkAndHolds;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 3.20 is unquoted so the test can show it is not read as the number 3.2. The unknown key must be
// ignored. The second document is malformed, so a success proves only the first document is read.
constexpr std::string_view kConfig = R"(# the live configuration
release_version: 3.20
devel_version: "3.21"
r_ver_for_bioc_ver:
  3.20: 4.4
  '3.21': "4.5"
release_dates:
  3.20: 10/30/2024
devel_repos:
  - bioc
  - data/experiment
unknown: [ignored]
---
release_version: [a later document is never read
)";

TEST(NewBiocConfig, KeepsScalarsAsWritten) {
  EXPECT_THAT(NewBiocConfig(kConfig), IsOkAndHolds(BiocConfig{
                                          .ReleaseVersion = "3.20",
                                          .DevelVersion = "3.21",
                                          .RVerForBiocVer = {{"3.20", "4.4"}, {"3.21", "4.5"}},
                                          .ReleaseDates = {{"3.20", "10/30/2024"}},
                                          .DevelRepos = {"bioc", "data/experiment"},
                                      }));
  // devel_repos is optional.
  EXPECT_THAT(NewBiocConfig("release_version: 3.20\ndevel_version: 3.21\nr_ver_for_bioc_ver: {3.20: 4.4}\n"
                            "release_dates: {3.20: x}\n"),
              IsOkAndHolds(::testing::Field(&BiocConfig::DevelRepos, ::testing::IsEmpty())));
}

// Every case must both match the sentinel by identity and begin with the wrapped cause. "---"
// reaches the required-field checks instead of "EOF", and an empty devel_version counts as
// missing. The last case checks only "yaml: line " because the parser's message text may vary.
TEST(NewBiocConfig, FailuresWrapTheSentinel) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "EOF"},
      {"# only a comment\n", "EOF"},
      {"---\n", "missing required field 'release_version'"},
      {"r_ver_for_bioc_ver: {3.20: 4.4}\nrelease_dates: {3.20: x}\n",
       "missing required field 'release_version'"},
      {"release_version: 3.20\n", "missing required field 'devel_version'"},
      {"release_version: 3.20\ndevel_version: ''\n", "missing required field 'devel_version'"},
      {"release_version: 3.20\ndevel_version: 3.21\nrelease_dates: {3.20: x}\n",
       "missing required field 'r_ver_for_bioc_ver'"},
      {"release_version: 3.20\ndevel_version: 3.21\nr_ver_for_bioc_ver: {3.20: 4.4}\nrelease_dates: {}\n",
       "missing required field 'release_dates'"},
      {"release_version: [3.20]\n",
       "yaml: line 1: cannot unmarshal a sequence into release_version of type text"},
      {"devel_repos: bioc\n",
       "yaml: line 1: cannot unmarshal a scalar into devel_repos of type list of texts"},
      {"r_ver_for_bioc_ver:\n  3.20: {r: 4.4}\n",
       "yaml: line 2: cannot unmarshal a mapping into r_ver_for_bioc_ver of type text"},
      {"just text", "yaml: line 1: cannot unmarshal a scalar into the configuration of type mapping"},
      {"release_version: [3.20\n", "yaml: line "},
  };
  for (const auto& [yaml, cause] : cases) {
    const auto config = NewBiocConfig(yaml);
    EXPECT_THAT(config, IsError(ErrParseConfig())) << yaml;
    EXPECT_THAT(config, IsErrorWith(StartsWith("could not parse config file: " + std::string(cause))))
        << yaml;
  }
}

// The missing-field failure carries the file name and still matches the sentinel. A nonexistent
// file fails with an "open" error that names it.
TEST(ReadBiocConfig, NamesTheFile) {
  const testsupport::TempDir dir;
  const auto path = dir.path() / "config.yaml";
  testsupport::WriteFile(path, kConfig);
  EXPECT_THAT(ReadBiocConfig(path), IsOkAndHolds(::testing::Field(&BiocConfig::ReleaseVersion, "3.20")));
  testsupport::WriteFile(path, "release_version: 3.20\n");
  const auto missing = ReadBiocConfig(path);
  EXPECT_THAT(missing, IsErrorWith("unable to decode " + path.string() +
                                   ": could not parse config file: missing required field 'devel_version'"));
  EXPECT_THAT(missing, IsError(ErrParseConfig()));
  EXPECT_THAT(ReadBiocConfig(dir.path() / "none.yaml"),
              IsErrorWith(AllOf(StartsWith("open "), HasSubstr("none.yaml"))));
}

}  // namespace
}  // namespace metadata
