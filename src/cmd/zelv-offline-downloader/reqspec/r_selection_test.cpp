#include "cmd/zelv-offline-downloader/reqspec/r_selection.hpp"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/reqspec/r_requirements.hpp"
#include "core/testing/matchers.hpp"

namespace reqspec {
namespace {

using ::core::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using selector::DepTypes;
using selector::RepoKind;
using selector::VersionMode;

constexpr DepTypes kNone{};
constexpr DepTypes kDefault{.Depends = true, .Imports = true, .LinkingTo = true};
constexpr DepTypes kAll{.Depends = true, .Imports = true, .LinkingTo = true, .Suggests = true};

timetext::Time day(std::chrono::year_month_day date) {
  return timetext::Time(std::chrono::sys_days(date));
}

selector::SelectionSpec specOf(std::string_view text,
                               std::optional<timetext::Time> flag_since = std::nullopt) {
  auto parsed = ParseCRAN(text);
  EXPECT_THAT(parsed, IsOk()) << text;
  return BuildSpec(parsed.value_or(ParsedRequirements{}), RepoKind::RepoCRAN, flag_since);
}

TEST(BuildSpec, OwnDependencyTypesOnlyAddToTheFileWideSet) {
  struct Case {
    std::string_view include;  // the --include directive, or none
    std::string_view line;
    DepTypes want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "pkg", kDefault},
           {"", "pkg[imports]", kDefault},
           {"", "pkg[suggests]", kAll},
           {"", "pkg[all]", kAll},
           {"", "pkg[none]", kNone},
           {"", "pkg[NONE]", kNone},
           {"--include suggests", "pkg", {.Suggests = true}},
           {"--include suggests", "pkg[imports]", {.Imports = true, .Suggests = true}},
           {"--include suggests", "pkg[none]", kNone},
           {"--include depends, LINKING-TO", "pkg", {.Depends = true, .LinkingTo = true}},
           {"--include none", "pkg", kNone},
           {"--include none", "pkg[depends]", {.Depends = true}},
           {"--include all", "pkg[depends]", kAll},
       }) {
    const std::string text = fmt::format("{}\n{}\n", c.include, c.line);
    const selector::SelectionSpec spec = specOf(text);
    ASSERT_EQ(spec.Requested.size(), 1U) << text;
    EXPECT_EQ(spec.Requested[0].Name, "pkg");
    EXPECT_EQ(spec.Requested[0].DepTypes, c.want) << text;
  }
}

TEST(BuildSpec, RequestsPackagesInByteOrder) {
  EXPECT_THAT(specOf("zoo\nBiobase\nabc\n_x\n").Requested,
              ElementsAre(Field(&selector::RequestedPackage::Name, "Biobase"),
                          Field(&selector::RequestedPackage::Name, "_x"),
                          Field(&selector::RequestedPackage::Name, "abc"),
                          Field(&selector::RequestedPackage::Name, "zoo")));
  EXPECT_THAT(specOf("--include all\n--since 2024-01-01\n").Requested, IsEmpty());
}

TEST(BuildSpec, TheFlagDateWinsAndWithoutADateEveryVersionCounts) {
  struct Case {
    std::string_view text;
    std::optional<timetext::Time> flag;
    VersionMode want_mode;
    timetext::Time want_since;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"--since 2023-01-01", day(2024y / 3 / 1), VersionMode::VersionWindow, day(2024y / 3 / 1)},
           {"--since 2023-01-01", std::nullopt, VersionMode::VersionWindow, day(2023y / 1 / 1)},
           {"", day(2024y / 3 / 1), VersionMode::VersionWindow, day(2024y / 3 / 1)},
           {"", std::nullopt, VersionMode::VersionAllHistory, timetext::Time{}},
       }) {
    const selector::SelectionSpec spec = specOf(c.text, c.flag);
    EXPECT_EQ(spec.VersionMode, c.want_mode) << c.text;
    EXPECT_EQ(spec.Since, c.want_since) << c.text;
  }
}

TEST(BuildSpec, LeavesCellsAndCrossRepositoryReportsToTheCaller) {
  auto parsed = ParseBioc("limma\n--environment python==3.12,platform==linux\n", "ggplot2\n");
  ASSERT_THAT(parsed, IsOk());
  const selector::SelectionSpec spec = BuildSpec(*parsed, RepoKind::RepoBioconductor, std::nullopt);
  EXPECT_EQ(spec.RepoKind, RepoKind::RepoBioconductor);
  // Only the file's own packages are roots; the environment has no effect.
  EXPECT_THAT(spec.Requested, ElementsAre(Field(&selector::RequestedPackage::Name, "limma")));
  EXPECT_THAT(spec.CellRVersions, IsEmpty());
  EXPECT_THAT(spec.CellDistros, IsEmpty());
  EXPECT_THAT(spec.CellArchs, IsEmpty());
  EXPECT_FALSE(spec.CrossEco);
}

}  // namespace
}  // namespace reqspec
