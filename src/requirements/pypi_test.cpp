#include "requirements/pypi.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace requirements {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

core::Result<PyPIRequirements> parsePyPI(const std::string& text, bool limits = true) {
  std::istringstream in(text);
  return parsePyPIWithMarkers(in, limits);
}

std::string repeat(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += fmt::format("{}\n", line);
  }
  return text;
}

TEST(ParsePyPIWithMarkers, ReadsNameExtrasSpecsAndMarker) {
  const auto parsed = parsePyPI("Requests[Security, socks]>=2.0; python_version < '3.9'\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  const Requirement& requests = parsed->requirements.at("requests");
  EXPECT_EQ(requests.Specs, ">=2.0");
  EXPECT_THAT(requests.Extras, ElementsAre("security", "socks"));
  ASSERT_EQ(requests.RootLines.size(), 1U);
  EXPECT_EQ(requests.RootLines[0].Specs, ">=2.0");
  EXPECT_THAT(requests.RootLines[0].Extras, ElementsAre("security", "socks"));
  EXPECT_EQ(requests.RootLines[0].Marker.String(), "python_version < \"3.9\"");
}

TEST(ParsePyPIWithMarkers, KeepsRootLinesOnlyForMarkedProjects) {
  const auto marked = parsePyPI("a>=1\nZope.Interface[X]<3; os_name == 'nt'\nzope_interface[x,y]\n");
  ASSERT_TRUE(marked.has_value()) << marked.error().message();
  EXPECT_EQ(marked->requirements.at("a").RootLines.size(), 0U);
  const Requirement& zope = marked->requirements.at("zope-interface");
  EXPECT_EQ(zope.Specs, "<3");
  EXPECT_THAT(zope.Extras, ElementsAre("x", "y"));
  ASSERT_EQ(zope.RootLines.size(), 2U);
  EXPECT_FALSE(zope.RootLines[0].Marker.IsEmpty());
  EXPECT_TRUE(zope.RootLines[1].Marker.IsEmpty());

  const auto joined = parsePyPI("a>=1\na<3; os_name == 'nt'\nb>=1\nb<3\n");
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->requirements.at("a").Specs, ">=1 || <3");
  EXPECT_EQ(joined->requirements.at("a").RootLines.size(), 2U);
  EXPECT_EQ(joined->requirements.at("b").Specs, ">=1 || <3");
  EXPECT_THAT(joined->requirements.at("b").RootLines, IsEmpty());
}

TEST(ParsePyPIWithMarkers, NamesKnownDirectivesAndParsesTheOthers) {
  const auto parsed = parsePyPI(
      "--environment python==3.12  # targets\n"
      "--since=2024-01-01\n"
      "--index-url https://me:secret@host/simple\n"
      "--foo bar\n"
      "\n"
      "pkg --no-binary=:all:  # options are dropped\n"
      "--environment platform==linux:glibc2.17:x86_64\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_THAT(parsed->directives, ElementsAre("environment", "since", "environment"));
  ASSERT_EQ(parsed->requirements.size(), 2U);
  EXPECT_TRUE(parsed->requirements.contains("bar"));
  EXPECT_TRUE(parsed->requirements.at("pkg").RootLines.empty());
}

TEST(ParsePyPIWithMarkers, GathersLineFailures) {
  const auto parsed = parsePyPI(
      "pkg; python_version <\n"
      "ok\n"
      "pkg --no-binary :all:\n"
      "x[bad.extra]\n");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_THAT(parsed.error().message(),
              StartsWith("Unable to parse requirements file. The following errors occurred:\n"
                         "- invalid marker in \"pkg; python_version <\": "));
  EXPECT_THAT(parsed.error().message(), HasSubstr("\n- unable to parse requirements line 'pkg :all:'\n"));
  EXPECT_THAT(parsed.error().message(), HasSubstr("\n- unable to parse requirements line 'x[bad.extra]'\n"));
}

TEST(ParsePyPIWithMarkers, KeepsCredentialsOutOfMessages) {
  const auto parsed = parsePyPI("pkg; extra == 'x' --index-url https://me:secret@host/simple\n");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_THAT(parsed.error().message(), HasSubstr("invalid marker in \"pkg; extra == 'x' --index-url "
                                                  "https://me:***@host/simple\""));
  EXPECT_THAT(parsed.error().message(), Not(HasSubstr("secret")));

  const auto root = ParsePyPIRootLine("pkg @ https://me:secret@host/x.whl ; os_name ==");
  ASSERT_FALSE(root.has_value());
  EXPECT_THAT(root.error().message(), Not(HasSubstr("secret")));
  EXPECT_THAT(root.error().message(), HasSubstr("me:***@host"));
}

TEST(ParsePyPIWithMarkers, LimitsTheLinesOfMarkedProjects) {
  const std::string marked = "a; os_name == 'nt'";
  struct Case {
    std::string name;
    std::string text;
    std::string failure;  // empty: parses
  };
  const std::string project_failure =
      "\"a\" has more than 100 lines and at least one has an environment marker; keep it to 100 lines or "
      "fewer";
  const std::string total_failure =
      "more than 1000 lines in total belong to packages that have an environment marker; keep it to 1000 "
      "lines "
      "or fewer";
  std::string ten_projects;
  std::string eleven_projects;
  for (int i = 0; i < 11; ++i) {
    const std::string lines = fmt::format("p{0}; os_name == 'nt'\n", i) + repeat(fmt::format("p{}", i), 90);
    eleven_projects += lines;
    if (i < 10) {
      ten_projects += fmt::format("p{0}; os_name == 'nt'\n", i) + repeat(fmt::format("p{}", i), 99);
    }
  }
  for (const Case& c : std::initializer_list<Case>{
           {"100 lines", marked + "\n" + repeat("a", 99), ""},
           {"101 lines", marked + "\n" + repeat("a", 100), project_failure},
           {"marked after 100", repeat("a", 100) + marked + "\n", project_failure},
           {"unmarked projects do not count", repeat("a", 2000), ""},
           {"1000 in total", ten_projects, ""},
           {"1001 in total", eleven_projects, total_failure},
       }) {
    const auto parsed = parsePyPI(c.text);
    if (c.failure.empty()) {
      EXPECT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().message();
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.name;
      EXPECT_EQ(parsed.error().message(), c.failure) << c.name;
      EXPECT_TRUE(parsePyPI(c.text, false).has_value()) << c.name;
    }
  }
}

TEST(PyPILineMarker, ReadsTheMarkerOfLinesThatAreNoPEP508Requirement) {
  struct Case {
    std::string_view raw;
    std::string_view name;
    std::string_view marker;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Foo.Bar>=1; os_name == 'nt' \\", "foo-bar", "os_name == \"nt\""},
           {"pkg==1.0 --hash=sha256:abc; sys_platform == 'win32'", "", "sys_platform == \"win32\""},
           {"pkg==1.0 --hash=sha256:abc; sys_platform == 'win32' --hash=sha256:def \\", "",
            "sys_platform == \"win32\""},
           {"pkg --no-binary=:all:", "", ""},
           {"pkg==1.0 --hash=x; --hash=y", "", ""},
       }) {
    const auto line = PyPILineMarker(c.raw);
    ASSERT_TRUE(line.has_value()) << c.raw << ": " << line.error().message();
    EXPECT_EQ(line->name, c.name) << c.raw;
    EXPECT_EQ(line->marker.String(), c.marker) << c.raw;
  }
}

TEST(ParsePyPIRootLine, ReadsADirectReference) {
  const auto line =
      ParsePyPIRootLine("Foo_Bar[x] @ https://host/foo_bar-1.0-py3-none-any.whl ; os_name == 'nt'");
  ASSERT_TRUE(line.has_value()) << line.error().message();
  EXPECT_EQ(line->name, "foo-bar");
  EXPECT_TRUE(line->has_url);
  EXPECT_FALSE(line->marker.IsEmpty());
  EXPECT_FALSE(ParsePyPIRootLine("pkg>=1").value().has_url);
}

TEST(NormalizePyPIExtras, LowersJoinsSeparatorsAndDropsRepeats) {
  EXPECT_THAT(normalizePyPIExtras("Foo_Bar, foo-bar, ,x"), ElementsAre("foo-bar", "x"));
  EXPECT_THAT(normalizePyPIExtras("a__-b.c"), ElementsAre("a-b.c"));
  EXPECT_THAT(normalizePyPIExtras(""), IsEmpty());
}

TEST(PeelDirectiveLines, SetsDirectivesAsideAndDropsComments) {
  std::istringstream in("  --since 2024 # c\n\n# x\npkg # y\r\n--environment python==3.12\n");
  const auto peeled = PeelDirectiveLines(in);
  ASSERT_TRUE(peeled.has_value());
  EXPECT_EQ(peeled->text, "pkg\n");
  EXPECT_THAT(peeled->directives, ElementsAre("--since 2024", "--environment python==3.12"));
}

TEST(MergeRequirementsPyPIExtras, AddsNewExtrasInOrder) {
  Requirements requirements;
  MergeRequirementsPyPIExtras(requirements, {.Name = "a", .Specs = ">=1"});
  MergeRequirementsPyPIExtras(requirements, {.Name = "a", .Extras = {"x", "y"}});
  MergeRequirementsPyPIExtras(requirements, {.Name = "a", .Extras = {"y", "z"}, .Specs = "<3"});
  EXPECT_THAT(requirements.at("a").Extras, ElementsAre("x", "y", "z"));
  EXPECT_EQ(requirements.at("a").Specs, ">=1 || <3");
}

}  // namespace
}  // namespace requirements
