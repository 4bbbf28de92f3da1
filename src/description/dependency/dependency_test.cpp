/*
 * Tests the dependency helpers: parsing one entry into name, operator and version text, joining
 * link records into the five field texts, and rewriteFS, which rewrites a DESCRIPTION text into a
 * normal form of its fields. Table cases pin exact outputs, including what is dropped, logged or
 * returned untouched. The fixture test checks on real files that a rewrite, read back with
 * Unmarshal, yields the same dependency lists and the same kept fields.
 */
#include "description/dependency/dependency.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "core/text.hpp"
#include "module_source_dir.hpp"
#include "slog/testing/capture.hpp"

namespace dependency {
namespace {

using ::core::testing::IsOkAndHolds;
using ::core::testing::IsErrorWith;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(UnmarshalPackage, Entries) {
  // A bare name gets an empty operator and version, and a bare version in parentheses gets the
  // operator "==".
  const std::pair<std::string_view, Package> cases[] = {
      {"R (>= 3.5.0)", {"R", ">=", "3.5.0"}},
      {"pkg(<1.0)", {"pkg", "<", "1.0"}},
      {"pkg (1.0)", {"pkg", "==", "1.0"}},
      {"pkg (>=\n 1.0)", {"pkg", ">=", "1.0"}},
      {"pkg", {"pkg", "", ""}},
      // An operator it does not know stays in the version text.
      {"pkg (!= 1.0)", {"pkg", "==", "!= 1.0"}},
  };
  for (const auto& [entry, want] : cases) {
    EXPECT_THAT(UnmarshalPackage(entry), IsOkAndHolds(want)) << entry;
  }
  // A constraint that is only a space is empty once trimmed, so there is no version to read and
  // the message ends right after "from ".
  EXPECT_THAT(UnmarshalPackage("pkg ( )"),
              IsErrorWith("error resolving package dependency constraint: too few components found when "
                          "parsing operator/version from "));
  EXPECT_THAT(UnmarshalPackage("my pkg"),
              IsErrorWith("error resolving package dependency constraint 'my pkg': whitespace in name"));
  // The constraint must end the text.
  EXPECT_THAT(UnmarshalPackage("pkg (>= 1.0) "), IsErrorWith(HasSubstr("whitespace in name")));
}

TEST(Dependencies, GroupsByLinkTypeInRecordOrder) {
  const PackageLinkRecord records[] = {
      {PackageLinkType::kImports, "a", ">=", "1.0"}, {PackageLinkType::kDepends, "R", ">=", "3.5"},
      {PackageLinkType::kImports, "b", "", "2.0"},   {PackageLinkType::kEnhances, "e", "", ""},
      {PackageLinkType::kLinkingTo, "Rcpp", "", ""},
  };
  // Each type joins its records with ", " in record order. b has a version but no operator and
  // comes out as its bare name, and a type with no records gives an empty text.
  EXPECT_EQ(Dependencies(records), (DependencyTexts{.Depends = "R (>= 3.5)",
                                                     .Imports = "a (>= 1.0), b",
                                                     .Suggests = "",
                                                     .LinkingTo = "Rcpp",
                                                     .Enhances = "e"}));
}

TEST(RewriteFS, NormalFormOfTheDependencyFields) {
  struct Case {
    std::string_view in;
    bool trim;
    std::string_view want;
  };
  // Dependency fields are joined onto one line and get a space after each operator. They lose
  // empty items and entries that fail to parse, and a field is left out when nothing remains.
  // Package and Version never come out, unreadable text comes back unchanged, and an untrimmed
  // multi-line field keeps its continuation plus a last " " line.
  const Case cases[] = {
      {"Package: foo\nDepends: R (>= 3.5),\n    bar\nImports: baz (>=1.0)\nLicense: MIT\n", false,
       "Depends: R (>= 3.5), bar\nImports: baz (>= 1.0)\nLicense: MIT\n"},
      {"Imports: pkg (1.0)", false, "Imports: pkg (== 1.0)\n"},
      {"Depends: a, , b,", false, "Depends: a, b\n"},
      {"Depends: my pkg\nSuggests: x, my pkg", false, "Suggests: x\n"},
      // Fields come out in the record's order, whatever the input's.
      {"License: MIT\nTitle: T\nNeedsCompilation: no\nArchs: x64", false,
       "Title: T\nNeedsCompilation: no\nLicense: MIT\nArchs: x64\n"},
      {"Title: A\n  long title\n", false, "Title: A\n  long title\n \n"},
      {"SystemRequirements:\n    libxml2\n", true, "SystemRequirements: libxml2\n"},
      {"SystemRequirements:\n    libxml2\n", false, "SystemRequirements: \n    libxml2\n \n"},
      {"Package: foo\nVersion: 1.0\n", false, ""},
      {"Bad\nDepends: a", false, "Bad\nDepends: a"},
      {"", false, ""},
  };
  for (const auto& [in, trim, want] : cases) {
    EXPECT_EQ(rewriteFS(in, trim), want) << in;
  }
}

TEST(RewriteFS, LogsDroppedEntriesAndUnreadableFieldSets) {
  slog::testing::CaptureLog log;
  // The failing entry is logged at DEBUG and dropped; that empties the only field, so nothing is
  // written.
  EXPECT_EQ(rewriteFS("Imports: my pkg", false), "");
  // A line without ":" makes the field set unreadable, so the error is logged and the input is
  // returned as it was.
  EXPECT_EQ(rewriteFS("Bad", false), "Bad");
  EXPECT_THAT(log.Lines(),
              ElementsAre(HasSubstr("DEBUG error unmarshaling package dependency constraint error="),
                          "DEBUG error unmarshaling fieldset error=Bad line: 'Bad' has no ':'"));
}

TEST(FieldSetWithLinks, DecodingFillsTextsAndLists) {
  FieldSetWithLinks fields;
  // Unmarshal keeps each raw text, with the continuation indent cut to one space and the final
  // line feed kept. It also fills the entry lists and the license alternatives.
  ASSERT_OK(fields.Unmarshal("Depends: R (>= 3.5),\n  methods\nLicense: GPL-2 | MIT\n"));
  EXPECT_EQ(fields.Fields.Depends, "R (>= 3.5),\n methods\n");
  EXPECT_THAT(fields.Depends, ElementsAre(Package{"R", ">=", "3.5"}, Package{"methods", "", ""}));
  EXPECT_THAT(fields.GetLicenses(), ElementsAre("GPL-2", "MIT"));

  FieldSetWithLinks clean;
  // CleanUnmarshal drops the final line break and fills no entry list; with no License, the
  // licenses are the single "UNKNOWN".
  ASSERT_OK(clean.CleanUnmarshal("Depends: a,\n  b\n"));
  EXPECT_EQ(clean.Fields.Depends, "a,\n b");
  EXPECT_TRUE(clean.Depends.empty());
  EXPECT_THAT(clean.GetLicenses(), ElementsAre("UNKNOWN"));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A value read back from the stored form: the reader ends a multi-line value
// with a line break and the writer keeps it as a last " " line, so values are
// compared without their trailing line breaks.
std::string_view body(std::string_view value) {
  // On an empty or all-line-break value, find_last_not_of gives npos and npos + 1 wraps to 0, so
  // the result is empty.
  return value.substr(0, value.find_last_not_of('\n') + 1);
}

// Real DESCRIPTION files: the rewrite keeps every entry of the five fields and
// the other fields of the field set, and leaves single-line fields alone.
TEST(RewriteFS, RealDescriptionFiles) {
  const std::filesystem::path dir =
      std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "../../../tests/fixtures/description";
  size_t files = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(file.path().filename().string());
    ++files;
    const std::string text = readFile(file.path());
    FieldSetWithLinks before;
    ASSERT_OK(before.Unmarshal(text));

    // Only the fields below are compared: the rewrite drops Package, and Title and
    // SystemRequirements change their line breaks.
    const std::string rewritten = rewriteFS(text, true);
    FieldSetWithLinks after;
    ASSERT_OK(after.Unmarshal(rewritten));
    EXPECT_EQ(after.Depends, before.Depends);
    EXPECT_EQ(after.Imports, before.Imports);
    EXPECT_EQ(after.Suggests, before.Suggests);
    EXPECT_EQ(after.LinkingTo, before.LinkingTo);
    EXPECT_EQ(after.Enhances, before.Enhances);
    EXPECT_EQ(after.Fields.License, before.Fields.License);
    EXPECT_EQ(body(after.Fields.Title), body(before.Fields.Title));
    EXPECT_EQ(after.Fields.NeedsCompilation, before.Fields.NeedsCompilation);
    EXPECT_EQ(body(after.Fields.SystemReqs), core::trim_space(before.Fields.SystemReqs));
    for (const std::string* joined : {&after.Fields.Depends, &after.Fields.Imports, &after.Fields.Suggests}) {
      EXPECT_THAT(*joined, ::testing::Not(HasSubstr("\n")));
    }
    EXPECT_THAT(rewritten, ::testing::Not(HasSubstr("Package:")));
  }
  // More than 30 files must be read, so a fixture directory that is empty or nearly so fails
  // instead of passing.
  EXPECT_GT(files, 30u);
}

}  // namespace
}  // namespace dependency
