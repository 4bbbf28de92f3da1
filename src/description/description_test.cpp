/*
 * Tests the description helpers, each against exact results: entry parsing and its error texts,
 * operator codes, the one-pass field reader, the full-record decoder with its trimming and failure
 * rules, the two date parsers and the shipped-package sets. Table rows are traced by their input,
 * so a failure names its row.
 */
#include "description/description.hpp"

#include <gtest/gtest.h>

namespace description {
namespace {

using namespace std::chrono_literals;

TEST(UnmarshalPackage, Entries) {
  struct Case {
    std::string_view entry;
    std::string_view name;
    bool has_operator;
    std::int16_t code;
    std::string_view version;
  };
  // "pkg()" has nothing between its parentheses, so the entry expression fails and the whole text,
  // which holds no space, is the name. A space after ")" is allowed.
  const Case cases[] = {
      {"R (>= 3.5.0)", "R", true, 2, "3.5.0"},   {"pkg(>=1.0)", "pkg", true, 2, "1.0"},
      {"pkg (1.0)", "pkg", true, 0, "1.0"},      {"pkg (== 1.0)", "pkg", true, 0, "1.0"},
      {"pkg (< 2)", "pkg", true, 3, "2"},        {"pkg (<= 2)", "pkg", true, 4, "2"},
      {"pkg (> 2)", "pkg", true, 1, "2"},        {"pkg", "pkg", false, 0, ""},
      {"pkg (>= 1.0)  ", "pkg", true, 2, "1.0"}, {"pkg (>=\n 1.0)", "pkg", true, 2, "1.0"},
      {"pkg()", "pkg()", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    auto package = UnmarshalPackage(c.entry);
    // ASSERT ends the row, so the checks below never read a failed result.
    ASSERT_TRUE(package.has_value()) << package.error().message();
    EXPECT_EQ(package->Name, c.name);
    EXPECT_EQ(package->Operator.Valid, c.has_operator);
    EXPECT_EQ(package->Operator.Int16, c.code);
    EXPECT_EQ(package->Version.Raw, c.version);
    EXPECT_EQ(package->Version.Set, !c.version.empty());
  }
}

TEST(UnmarshalPackage, Failures) {
  // Without a match the name is not trimmed, so a leading space fails, and "pkg ()" fails as a
  // name that holds a space.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"my pkg", "Error resolving package dependency constraint 'my pkg': whitespace in name"},
      {" pkg", "Error resolving package dependency constraint ' pkg': whitespace in name"},
      {"pkg ()", "Error resolving package dependency constraint 'pkg ()': whitespace in name"},
      {"pkg ( )",
       "Error resolving package dependency constraint: Too few components found when parsing "
       "operator/version from "},
  };
  for (const auto& [entry, message] : cases) {
    auto package = UnmarshalPackage(entry);
    ASSERT_FALSE(package.has_value()) << entry;
    EXPECT_EQ(package.error().message(), message);
  }
  // "!=" is not an operator, so all of "!= 1.0" is read as the version. The version parser's
  // error, which mentions whitespace, comes back under the constraint prefix.
  auto unknown_operator = UnmarshalPackage("pkg (!= 1.0)");
  ASSERT_FALSE(unknown_operator.has_value());
  EXPECT_TRUE(
      unknown_operator.error().message().starts_with("Error resolving package dependency constraint: "));
  EXPECT_NE(unknown_operator.error().message().find("whitespace"), std::string::npos);
}

TEST(Package, UnmarshalControlKeepsTheReceiverOnBadInput) {
  Package package;
  ASSERT_TRUE(package.UnmarshalControl("Rcpp (>= 1.0)").has_value());
  const Package before = package;
  // An entry with a space in its name still reports success and leaves the package as it was.
  ASSERT_TRUE(package.UnmarshalControl("bad name").has_value());
  EXPECT_TRUE(package.Equals(before));
  // Equals tells apart a different operator code or version text, but spacing around the
  // constraint makes no difference.
  EXPECT_FALSE(package.Equals(*UnmarshalPackage("Rcpp (> 1.0)")));
  EXPECT_FALSE(package.Equals(*UnmarshalPackage("Rcpp (>= 1.0.0)")));
  EXPECT_TRUE(package.Equals(*UnmarshalPackage("Rcpp(>=1.0)")));
}

TEST(OperatorFromString, Codes) {
  EXPECT_EQ(OperatorFromString(""), 0);
  EXPECT_EQ(OperatorFromString("=="), 0);
  EXPECT_EQ(OperatorFromString(">"), 1);
  EXPECT_EQ(OperatorFromString(">="), 2);
  EXPECT_EQ(OperatorFromString("<"), 3);
  EXPECT_EQ(OperatorFromString("<="), 4);
  EXPECT_EQ(OperatorFromString("=>"), std::nullopt);
  EXPECT_EQ(OperatorFromString("!="), std::nullopt);
}

TEST(ParseDepsWithSystemReqs, Fields) {
  const ParsedFieldSet fields = ParseDepsWithSystemReqs(
      "Depends: R (>= 3.5.0), methods\nImports:\n    Rcpp,\n    utils\n\nLicense: MIT");
  // The blank line ends the first paragraph, so License after it stays empty. Continuation lines
  // each end in a line feed and lose one character of indent.
  EXPECT_EQ(fields.Depends(), "R (>= 3.5.0), methods");
  EXPECT_EQ(fields.Imports(), "   Rcpp,\n   utils\n");
  EXPECT_EQ(fields.License(), "");

  struct Case {
    std::string_view text;
    ParsedFieldSet::Field field;
    std::string_view want;
  };
  // Rows cover a key in another case, a space before the colon, CRLF line ends and leading blank
  // and "#" lines. They also cover a line without ":" that ends Depends so the indented line after
  // it is dropped, an indented line before any field, a repeated key keeping its last value, and
  // an unknown key whose continuation is skipped.
  const Case cases[] = {
      {"Depends: a,\n b", ParsedFieldSet::kDepends, "a,\nb\n"},
      {"Depends: a\n .\n b", ParsedFieldSet::kDepends, "a\n\nb\n"},
      {"depends: a", ParsedFieldSet::kDepends, ""},
      {"Depends : a", ParsedFieldSet::kDepends, "a"},
      {"Depends: a,\r\n b\r\n", ParsedFieldSet::kDepends, "a,\nb\n"},
      {"\n\n# note\nDepends: a\n", ParsedFieldSet::kDepends, "a"},
      {"Depends: a\nFoo\n b\n", ParsedFieldSet::kDepends, "a"},
      {" x\nDepends: a\n", ParsedFieldSet::kDepends, "a"},
      {"Depends: a\nDepends: b\n c\n", ParsedFieldSet::kDepends, "b\nc\n"},
      {"Other: x\n y\nOS_type: unix\n", ParsedFieldSet::kOSType, "unix"},
      {"SystemRequirements: C++17\nLicense_is_FOSS: yes\nLicense_restricts_use: no\nArchs: x64\n",
       ParsedFieldSet::kLicenseRestrictsUse, "no"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDepsWithSystemReqs(c.text).Get(c.field), c.want) << c.text;
  }
}

TEST(ParseDepsWithSystemReqs, OutlivesItsInput) {
  // The input is freed before any value is read, and the result is then moved and copied. Spans
  // are offsets into owned storage, so every copy still reads the right text.
  auto text = std::make_unique<std::string>("Depends: R (>= 4)\nImports:\n  a,\n  b\nLicense: GPL-3\n");
  ParsedFieldSet fields = ParseDepsWithSystemReqs(*text);
  text.reset();
  const ParsedFieldSet moved = std::move(fields);
  const ParsedFieldSet copied = moved;
  EXPECT_EQ(copied.Depends(), "R (>= 4)");
  EXPECT_EQ(copied.Imports(), " a,\n b\n");
  EXPECT_EQ(copied.License(), "GPL-3");
}

TEST(DescriptionPlain, CleanUnmarshal) {
  DescriptionPlain plain;
  ASSERT_TRUE(plain
                  .CleanUnmarshal("Package: p\nAuthors@R: person()\nDepends: a,\n  b,\n  c\n"
                                  "Description: two\n  lines\nDate/Publication: 2023-01-23 11:20:02 UTC\n"
                                  "biocViews: Software\nOS_type: unix\nSystemRequirements: make\n")
                  .has_value());
  EXPECT_EQ(plain.Package, "p");
  EXPECT_EQ(plain.AuthorsR, "person()");
  // Depends is one of the trimmed fields and loses its final line break; Description is not, and
  // keeps it.
  EXPECT_EQ(plain.Depends, "a,\n b,\n c");
  EXPECT_EQ(plain.Description, "two\n lines\n");
  EXPECT_EQ(plain.BiocViews, "Software");
  EXPECT_EQ(plain.OSType, "unix");
  EXPECT_EQ(plain.SystemReqs, "make");

  ASSERT_TRUE(plain.CleanUnmarshal("Title: only a title\n").has_value());
  EXPECT_EQ(plain.Title, "only a title");
  EXPECT_EQ(plain.Package, "p");  // absent keys keep their value

  const DescriptionPlain before = plain;
  // A failed decode returns the reader's error and keeps earlier values, even for a key read
  // before the bad line.
  EXPECT_EQ(plain.CleanUnmarshal("Package: q\nno colon\n").error().message(),
            "Bad line: 'no colon\n' has no ':'");
  EXPECT_EQ(plain.Package, before.Package);
  // Empty text fails.
  EXPECT_FALSE(plain.CleanUnmarshal("").has_value());
}

TEST(DescriptionPlain, Dates) {
  DescriptionPlain plain;
  plain.Date = "2024-03-01";
  plain.DatePublication = "2023-01-23 11:20:02 UTC";
  auto date = plain.ParseDate();
  ASSERT_TRUE(date.has_value());
  EXPECT_TRUE(date->Valid);
  EXPECT_EQ(date->Time, timetext::Time(std::chrono::sys_days(std::chrono::year(2024) / 3 / 1)));
  auto published = plain.ParseDatePublication();
  ASSERT_TRUE(published.has_value());
  const auto want = timetext::Time(std::chrono::sys_days(std::chrono::year(2023) / 1 / 23), 11h + 20min + 2s);
  EXPECT_EQ(published->Time, want);
  plain.DatePublication = "2023-01-23 11:20:02";
  // Without a zone, the same instant is read, as UTC.
  EXPECT_EQ(plain.ParseDatePublication()->Time, want);
  plain.DatePublication = "23 Jan 2023";
  // A day-month-year form matches neither layout.
  EXPECT_FALSE(plain.ParseDatePublication().has_value());
  plain.Date = "0213-05-01";  // a mistyped year still names a day
  EXPECT_EQ(plain.ParseDate()->Time, timetext::Time(std::chrono::sys_days(std::chrono::year(213) / 5 / 1)));
  // Month and day need two digits.
  plain.Date = "2024-3-1";
  EXPECT_FALSE(plain.ParseDate().has_value());
}

TEST(PackageSets, Membership) {
  EXPECT_TRUE(IsRecommendedPackage("Matrix"));
  EXPECT_FALSE(IsRecommendedPackage("matrix"));
  EXPECT_TRUE(IsBasePackage("grDevices"));
  EXPECT_TRUE(IsBasePackage("translations"));
  EXPECT_FALSE(IsBasePackage("R"));
  EXPECT_FALSE(IsRecommendedPackage("R"));
  EXPECT_FALSE(IsBasePackage("Matrix"));
  for (const char* shipped : {"R", "methods", "Matrix", "survival"}) EXPECT_FALSE(IsCRANDependencyName(shipped));
  // Names that differ only in case, and the empty name, are in neither set, so they count as CRAN
  // names.
  for (const char* cran : {"r", "matrix", "Rcpp", ""}) EXPECT_TRUE(IsCRANDependencyName(cran)) << cran;
}

}  // namespace
}  // namespace description
