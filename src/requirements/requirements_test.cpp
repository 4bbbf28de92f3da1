/*
 * Tests for the line grammar and the whole-text parse, from the smallest step up. They cover
 * comment removal, sanitize's split into bare requirement, extras and marker, the skipping of
 * unsupported lines, name and specifier parsing, directive splitting, R dependency-type checks and
 * the two merge policies. Then ParseCRANWithValidExtras and parse read whole texts, with and
 * without marker variables, and ToJSON writes its keys. Inline texts go through an istringstream,
 * and the CRLF and bad-line inputs come from files under testdata.
 */
#include "requirements/requirements.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module_source_dir.hpp"
#include "requirements/lines.hpp"

namespace requirements {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture files are opened in binary mode so that carriage returns reach the parser unchanged.
const std::filesystem::path kTestdata = std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata";

// Uses MergeRequirementsDefault, so a name given twice has its specifier texts joined, and
// ValidExtras unless a test passes another set.
core::Result<Requirements> parseCRAN(const std::string& text, const NameSet& allowed = ValidExtras()) {
  std::istringstream in(text);
  return ParseCRANWithValidExtras(in, allowed, MergeRequirementsDefault);
}

// The cut needs no white space before "#" ("url#fragment"), and quotes do not protect it. With an
// embedded newline, only the "#" whose rest of the text holds no newline is cut, so "a # b\nc # d"
// keeps its first "#". Bytes that are not UTF-8 after the "#" are cut as well.
TEST(RemoveComments, CutsFromTheWhiteSpaceBeforeTheFirstHash) {
  EXPECT_EQ(RemoveComments("  pkg>=1.0   # note # more"), "pkg>=1.0");
  EXPECT_EQ(RemoveComments("url#fragment"), "url");
  EXPECT_EQ(RemoveComments("x == '#'"), "x == '");
  EXPECT_EQ(RemoveComments("# only"), "");
  EXPECT_EQ(RemoveComments("a # b\nc # d"), "a # b\nc");
  EXPECT_EQ(RemoveComments("pkg>=1.0 # r\xe9sum\xe9 in Latin-1"), "pkg>=1.0");
}

TEST(Sanitize, SplitsBareRequirementExtrasAndMarker) {
  struct Case {
    std::string_view raw;
    std::string_view bare, extras, marker;
  };
  // Cases: a bracket group holding "a.b" stays in the bare text with no extras. Every bracket
  // group is removed but only the first gives extras. An option's separate value is kept ("pkg
  // x"). The marker is found after a "--hash" option. A trailing backslash is dropped. An option
  // line reduces to its URL.
  for (const Case& c : std::initializer_list<Case>{
           {"pkg[Imports, LINKING-TO]>=2.0 # note", "pkg>=2.0", "Imports, LINKING-TO", ""},
           {"pkg[a.b]", "pkg[a.b]", "", ""},
           {"a[ x ] [y]", "a", "x", ""},
           {"pkg>=1.0 --hash=sha256:abc", "pkg>=1.0", "", ""},
           {"pkg --index-url x", "pkg x", "", ""},
           {"pkg>=1 ; python_version < '3.9' # c", "pkg>=1", "", "python_version < '3.9'"},
           {"pkg==1.0 --hash=sha256:abc; sys_platform == 'win32'", "pkg==1.0", "", "sys_platform == 'win32'"},
           {"pkg>=1 \\", "pkg>=1", "", ""},
           {"--index-url https://u:p@host/simple", "https://u:p@host/simple", "", ""},
       }) {
    const SanitizedLine line = sanitize(c.raw);
    EXPECT_EQ(line.requirement, c.bare) << c.raw;
    EXPECT_EQ(line.extras, c.extras) << c.raw;
    EXPECT_EQ(line.marker, c.marker) << c.raw;
  }
}

// The "--index-url" line is skipped because what remains is a URL. The negative cases pass here
// and are judged later by ParseLine: a missing name (">=1.0"), two words ("pkg x") and "file"
// without a scheme.
TEST(IsUnsupportedLine, SkipsWhatNamesNoPackage) {
  for (const std::string_view raw :
       {"-r other.txt", "./local", "../up", "git+https://host/x.git", "hg://x", "svn+ssh:x",
        "pkg @ https://h/x.whl", "https://h/x.whl", "file:///x", "dir/pkg", "# only a comment", "   ",
        "--index-url https://u:p@host/simple", "--since=2024-01-01"}) {
    EXPECT_TRUE(isUnsupportedLine(sanitize(raw).requirement)) << raw;
  }
  for (const std::string_view bare : {"pkg", ">=1.0", "pkg x", "file"}) {
    EXPECT_FALSE(isUnsupportedLine(bare)) << bare;
  }
}

TEST(ParseLine, ReadsNameAndSpecifierText) {
  struct Case {
    std::string_view bare, name, specs;
  };
  // The name may be empty, and the specifier text starts at the first operator with its inner
  // spaces kept, as in ">= 1.0, < 2".
  for (const Case& c : std::initializer_list<Case>{
           {"pkg", "pkg", ""},
           {">=1.0", "", ">=1.0"},
           {"data.table >= 1.0, < 2", "data.table", ">= 1.0, < 2"},
           {"my_pkg-2===1.0.x", "my_pkg-2", "===1.0.x"},
           {"a~=1.2", "a", "~=1.2"},
           {"pkg>=1.0\xff", "pkg", ">=1.0\xff"},  // bytes that are no UTF-8 are still text
       }) {
    const auto parsed = ParseLine(c.bare);
    ASSERT_TRUE(parsed.has_value()) << c.bare;
    EXPECT_EQ(parsed->name, c.name);
    EXPECT_EQ(parsed->specs, c.specs);
  }
  // R-style parentheses, a single "=", a version after a blank and a leftover bracket group all
  // fail, and the message quotes the bare text as given.
  for (const std::string_view bare : {"pkg (>= 1.0)", "pkg=1.0", "pkg 1.0", "pkg[a.b]"}) {
    const auto parsed = ParseLine(bare);
    ASSERT_FALSE(parsed.has_value()) << bare;
    EXPECT_EQ(parsed.error().message(), fmt::format("unable to parse requirements line '{}'", bare));
  }
}

TEST(SplitDirective, CutsAtTheFirstEqualsBlankOrTab) {
  struct Case {
    std::string_view line, name, value;
  };
  // Only the first "=" splits, so "--include=a=b" keeps "a=b" as its value. A tab also separates
  // the name from the value, and the value is trimmed.
  for (const Case& c : std::initializer_list<Case>{
           {"--since 2024-01-01", "since", "2024-01-01"},
           {"--since=2024-01-01", "since", "2024-01-01"},
           {"--since", "since", ""},
           {"--environment\tpython==3.12 ", "environment", "python==3.12"},
           {"--include=a=b", "include", "a=b"},
       }) {
    const Directive directive = SplitDirective(c.line);
    EXPECT_EQ(directive.name, c.name) << c.line;
    EXPECT_EQ(directive.value, c.value) << c.line;
  }
}

TEST(ParseLineCRAN, NormalisesDependencyTypes) {
  // Dependency types are trimmed and lower-cased, duplicates and line order are kept, and the
  // specifier text starts at ">=".
  const auto requirement = parseLineCRAN("pkg>=2.0", "Imports, LINKING-TO,imports");
  ASSERT_TRUE(requirement.has_value());
  EXPECT_EQ(requirement->Name, "pkg");
  EXPECT_EQ(requirement->Specs, ">=2.0");
  EXPECT_THAT(requirement->Extras, ElementsAre("imports", "linking-to", "imports"));

  // "None" is accepted only when the allowed set is ValidExtrasWithNone, and comes back
  // lower-cased.
  const auto none = parseLineCRANWith("pkg", "None", ValidExtrasWithNone());
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(none->Extras, ElementsAre("none"));
}

TEST(ParseLineCRAN, RefusesUnknownAndEmptyTypes) {
  // A trailing comma leaves an empty item that is refused, so the list after the colon is empty.
  // "none" is refused by the default set. Only the bad items are listed, lower-cased and in line
  // order, and each error wraps ErrInvalidExtras.
  for (const auto& [extras, message] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"imports,", "invalid extras for pkg: "},
           {"none", "invalid extras for pkg: none"},
           {"Foo, imports, bar", "invalid extras for pkg: foo, bar"},
       }) {
    const auto requirement = parseLineCRAN("pkg", extras);
    ASSERT_FALSE(requirement.has_value()) << extras;
    EXPECT_EQ(requirement.error().message(), message);
    EXPECT_TRUE(core::is(requirement.error(), ErrInvalidExtras()));
  }
}

TEST(ValidateExtras, AcceptsKnownTypesAndSoleValuesAlone) {
  // Unlike parseLineCRAN, ValidateExtras drops blank items, and a list of only blanks gives an
  // empty result rather than an error.
  EXPECT_THAT(ValidateExtras({"imports", " ", "Depends"}, ValidExtras()).value(),
              ElementsAre("imports", "depends"));
  EXPECT_THAT(ValidateExtras({"none"}, ValidExtrasWithNone()).value(), ElementsAre("none"));
  EXPECT_THAT(ValidateExtras({"", " "}, ValidExtras()).value(), IsEmpty());
  // "all" repeated still counts as not alone. With ValidExtras, "none" is unknown, so it is listed
  // with the other unknown items.
  for (const auto& [items, message] :
       std::initializer_list<std::pair<std::vector<std::string>, std::string_view>>{
           {{"all", "imports"}, "the values 'all' and 'none' may only be used alone"},
           {{"all", "all"}, "the values 'all' and 'none' may only be used alone"},
           {{"none", "bogus", "x"}, "invalid dependency types: none, bogus, x"},
       }) {
    const auto accepted = ValidateExtras(items, ValidExtras());
    ASSERT_FALSE(accepted.has_value());
    EXPECT_EQ(accepted.error().message(), message);
  }
}

TEST(MergeRequirementsDefault, JoinsSpecifierTexts) {
  struct Case {
    std::string_view first, second, want;
  };
  // An empty text yields to the other one, two texts are joined with " || ", and the second
  // record's extras ("depends") are dropped.
  for (const Case& c : std::initializer_list<Case>{
           {"", ">=1.0", ">=1.0"},
           {">=1.0", "<0.5", ">=1.0 || <0.5"},
           {">=1.0", "", ">=1.0"},
           {"", "", ""},
       }) {
    Requirements requirements;
    MergeRequirementsDefault(requirements,
                             {.Name = "a", .Extras = {"imports"}, .Specs = std::string(c.first)});
    MergeRequirementsDefault(requirements,
                             {.Name = "a", .Extras = {"depends"}, .Specs = std::string(c.second)});
    ASSERT_EQ(requirements.size(), 1U);
    EXPECT_EQ(requirements["a"].Specs, c.want);
    EXPECT_THAT(requirements["a"].Extras, ElementsAre("imports"));
  }
}

// The whole earlier record goes, so its extras vanish along with its specifier text.
TEST(MergeRequirementsKeepLast, ReplacesTheEarlierRecord) {
  Requirements requirements;
  MergeRequirementsKeepLast(requirements, {.Name = "a", .Extras = {"imports"}, .Specs = ">=1.0"});
  MergeRequirementsKeepLast(requirements, {.Name = "a", .Specs = "<0.5"});
  ASSERT_EQ(requirements.size(), 1U);
  EXPECT_EQ(requirements["a"].Specs, "<0.5");
  EXPECT_THAT(requirements["a"].Extras, IsEmpty());
}

TEST(ParseCRANWithValidExtras, ReadsATextIntoRequirements) {
  // Comments, blank lines, "-r" includes, directives, paths, VCS URLs and "name @ ..." references
  // are all skipped. "pkg" appears twice, so its texts are joined and its extras come from the
  // first line only. "Other" keeps its case.
  const auto requirements = parseCRAN(
      "# R packages\n"
      "pkg[Imports, LINKING-TO]>=2.0 # note\n"
      "\n"
      "-r other.txt\n"
      "--since=2024-01-01\n"
      "./local\n"
      "git+https://host/x.git\n"
      "x @ file.tar.gz\n"
      "pkg<3\n"
      "Other\n");
  ASSERT_TRUE(requirements.has_value()) << requirements.error().message();
  ASSERT_EQ(requirements->size(), 2U);
  EXPECT_EQ(requirements->at("pkg").Specs, ">=2.0 || <3");
  EXPECT_THAT(requirements->at("pkg").Extras, ElementsAre("imports", "linking-to"));
  EXPECT_EQ(requirements->at("Other").Specs, "");
}

// CRLF input must parse to the same records as LF input, with no carriage return left in names or
// specifier texts.
TEST(ParseCRANWithValidExtras, ReadsCRLFFiles) {
  std::ifstream in(kTestdata / "crlf.txt", std::ios::binary);
  const auto requirements = ParseCRANWithValidExtras(in, ValidExtras(), MergeRequirementsDefault);
  ASSERT_TRUE(requirements.has_value()) << requirements.error().message();
  ASSERT_EQ(requirements->size(), 3U);
  EXPECT_EQ(requirements->at("A").Specs, ">=1.0");
  EXPECT_THAT(requirements->at("B").Extras, ElementsAre("imports"));
  EXPECT_EQ(requirements->at("C").Specs, "==2.0");
}

// Bad lines are listed in line order. The closing "Valid extras are ..." sentence appears because
// one line had invalid extras, and that makes the whole error match ErrInvalidExtras.
TEST(ParseCRANWithValidExtras, ReportsEveryBadLineInOneError) {
  std::ifstream in(kTestdata / "bad_lines.txt", std::ios::binary);
  const auto requirements = ParseCRANWithValidExtras(in, ValidExtras(), MergeRequirementsDefault);
  ASSERT_FALSE(requirements.has_value());
  EXPECT_EQ(requirements.error().message(),
            "Unable to parse requirements file. The following errors occurred:\n"
            "- unable to parse requirements line 'pkg (>= 1.0)'\n"
            "- invalid extras for pkg: \n"
            "- unable to parse requirements line 'pkg2=1.0'\n"
            "Valid extras are all, depends, imports, linking-to, and suggests.");
  EXPECT_TRUE(core::is(requirements.error(), ErrInvalidExtras()));

  // The closing sentence lists the allowed set that was passed in, so "none" is named here.
  const auto with_none = parseCRAN("a[bogus]\n", ValidExtrasWithNone());
  ASSERT_FALSE(with_none.has_value());
  EXPECT_EQ(with_none.error().message(),
            "Unable to parse requirements file. The following errors occurred:\n"
            "- invalid extras for a: bogus\n"
            "Valid extras are all, depends, imports, linking-to, none, and suggests.");

  // With no extras failure there is no closing sentence, and the message ends with the newline
  // after the last item; "c" parses between the two bad lines.
  const auto without_extras = parseCRAN("a b\nc\nd (1)\n");
  ASSERT_FALSE(without_extras.has_value());
  EXPECT_EQ(without_extras.error().message(),
            "Unable to parse requirements file. The following errors occurred:\n"
            "- unable to parse requirements line 'a b'\n"
            "- unable to parse requirements line 'd (1)'\n");
}

TEST(ParseCRANWithValidExtras, ReportsAReadFailureAlone) {
  const auto too_long = parseCRAN("bad line\nok\n" + std::string(kMaxLineBytes + 1, 'a') + "\n");
  ASSERT_FALSE(too_long.has_value());
  EXPECT_TRUE(core::is(too_long.error(), ErrLineTooLong()));
  EXPECT_EQ(too_long.error().message(), "requirements line too long: line 3 is longer than 65535 bytes");

  // A line of exactly kMaxLineBytes bytes (65535 in the message above) is accepted.
  const auto longest = parseCRAN("ok\n" + std::string(kMaxLineBytes, 'a') + "\n");
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->size(), 2U);
}

// With variables, "b" is dropped because 3.17 does not match. "a" keeps its clause in Markers, and
// "c", having no marker, is always kept.
TEST(ParseRaw, FiltersLinesByMarkerClausesWhenGivenVariables) {
  std::istringstream in(
      "a; bioc_version == '3.18'\n"
      "b; bioc_version == '3.17'\n"
      "c\n");
  const markers::Variables variables{{"bioc_version", "3.18"}};
  const auto requirements = parse(in, parseLineCRAN, ValidExtras(), MergeRequirementsDefault, &variables);
  ASSERT_TRUE(requirements.has_value()) << requirements.error().message();
  ASSERT_EQ(requirements->size(), 2U);
  EXPECT_THAT(requirements->at("a").Markers, ElementsAre(markers::Clause{"bioc_version", "==", "3.18"}));
  EXPECT_THAT(requirements->at("c").Markers, IsEmpty());

  // An unsupported variable and an "or" marker are each gathered as one line error, not returned
  // alone.
  std::istringstream bad("a; os == 'x'\nb; x or y\n");
  const auto failed = parse(bad, parseLineCRAN, ValidExtras(), MergeRequirementsDefault, &variables);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "Unable to parse requirements file. The following errors occurred:\n"
            "- unsupported marker variable \"os\"\n"
            "- marker \"x or y\": 'or' and set operators are not supported (only 'and'-combined comparison "
            "clauses)\n");
}

// "extras" and "markers" are left out when empty, but "specs" is always written, even as "".
TEST(Requirement, WritesItsJSONKeys) {
  EXPECT_EQ(jsonenc::encode(Requirement{.Name = "a", .Specs = ""}.ToJSON()), R"({"name":"a","specs":""})");
  EXPECT_EQ(
      jsonenc::encode(Requirement{
          .Name = "a", .Extras = {"imports"}, .Specs = "==1", .Markers = {{"bioc_version", "==", "3.18"}}}
                          .ToJSON()),
      R"({"name":"a","extras":["imports"],"specs":"==1","markers":[{"variable":"bioc_version","op":"==",)"
      R"("value":"3.18"}]})");
}

}  // namespace
}  // namespace requirements
