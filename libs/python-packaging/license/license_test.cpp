#include "python-packaging/license/license.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pypkg::license {
namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

TEST(License, NothingDeclaredIsUnknown) {
  EXPECT_THAT(Names("", {}, ""), ElementsAre("UNKNOWN"));
  EXPECT_THAT(Types("", {}, ""), ElementsAre("Unknown"));
}

// Identifiers come back as written, neither checked nor case-normalised. Once any exist, Names and
// Types both ignore the classifiers and the field "x".
TEST(License, ExpressionIdentifiersComeFirst) {
  struct Case {
    std::string_view expression;
    Strings want;
  };
  const Case cases[] = {
      {"(MIT OR Apache-2.0) AND BSD-3-Clause", {"MIT", "Apache-2.0", "BSD-3-Clause"}},
      {"Apache-2.0 WITH LLVM-exception", {"Apache-2.0"}},
      {"GPL-2.0+ or gpl-2.0-or-later", {"GPL-2.0-or-later", "gpl-2.0-or-later"}},
      {"LGPL-2.1-or-later+", {"LGPL-2.1-or-later"}},
      {"Foo-1.0", {"Foo-1.0"}},  // not checked against the SPDX list
      {"MIT\u00A0AND(Zlib)", {"MIT", "Zlib"}},
      {"MIT and MIT", {"MIT"}},
  };
  // A classifier with a known type, so its absence from the results shows that the expression won.
  const Strings classifiers = {"License :: OSI Approved :: BSD License"};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseSPDXExpression(c.expression), c.want) << c.expression;
    EXPECT_EQ(Names(c.expression, classifiers, "x"), c.want) << c.expression;
    EXPECT_EQ(Types(c.expression, classifiers, "x"), c.want) << c.expression;
  }
  // Without identifiers the classifiers decide.
  for (const std::string_view empty : {"AND", " \t", "WITH x", "()"}) {
    EXPECT_TRUE(ParseSPDXExpression(empty).empty()) << empty;
    EXPECT_THAT(Names(empty, classifiers, ""), ElementsAre("BSD License"));
    EXPECT_THAT(Types(empty, classifiers, ""), ElementsAre("BSD-3-Clause"));
  }
}

// Names keep every classifier name as found. Types drop "OSI Approved", merge equal identifiers,
// and give "Unknown" for names without one, including names absent from the table such as "Made
// Up".
TEST(License, ClassifiersGiveNamesAndTypes) {
  struct Case {
    Strings classifiers;
    Strings names;
    Strings types;
  };
  const Case cases[] = {
      {{"License :: OSI Approved :: MIT License", "Programming Language :: Python"},
       {"MIT License"},
       {"MIT"}},
      {{"License :: OSI Approved", "License :: OSI Approved :: BSD License"},
       {"OSI Approved", "BSD License"},
       {"BSD-3-Clause"}},
      {{"License :: OSI Approved :: MIT License", "License :: Public Domain"},
       {"MIT License", "Public Domain"},
       {"MIT", "Unknown"}},
      {{"License :: OSI Approved :: GNU General Public License v2 (GPLv2)",
        "License :: OSI Approved :: GNU General Public License v2 or later (GPLv2+)"},
       {"GNU General Public License v2 (GPLv2)", "GNU General Public License v2 or later (GPLv2+)"},
       {"GPL-2.0-only", "GPL-2.0-or-later"}},
      {{"License :: OSI Approved :: MIT License", "License :: OSI Approved :: MIT License"},
       {"MIT License", "MIT License"},
       {"MIT"}},
      {{"License :: Eiffel Forum License (EFL)", "License :: OSI Approved :: Eiffel Forum License"},
       {"Eiffel Forum License (EFL)", "Eiffel Forum License"},
       {"EFL-2.0"}},
      {{"License ::  Made Up  "}, {"Made Up"}, {"Unknown"}},
      {{"license :: OSI Approved :: MIT License"}, {"field"}, {"Unknown"}},  // case matters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names("", c.classifiers, "field"), c.names);
    EXPECT_EQ(Types("", c.classifiers, "field"), c.types);
  }
  // "OSI Approved" alone leaves nothing to look up, which gives the single entry "Unknown".
  EXPECT_THAT(StandardizeLicensePyPIClassifiers(Strings{"License :: OSI Approved"}), ElementsAre("Unknown"));
}

TEST(License, LicenseFieldSpeaksOnlyWhenTheClassifiersSayNothing) {
  struct Case {
    Strings classifiers;
    std::string license_field;
    Strings types;
  };
  const Strings osi = {"License :: OSI Approved"};
  const Case cases[] = {
      {osi, "mit", {"MIT"}},
      {osi, "  MIT OR Apache-2.0 ", {"MIT", "Apache-2.0"}},
      {{}, "gpl-2.0+ AND GPL-2.0-or-later", {"GPL-2.0-or-later"}},
      {{}, "Apache-2.0 WITH llvm-exception", {"Apache-2.0"}},
      {osi, "MIT License", {"Unknown"}},
      {osi, "Apache-2.0 WITH Bogus-exception", {"Unknown"}},
      {osi, "AND", {"Unknown"}},
      {osi, "MIT OR " + std::string(194, 'x'), {"Unknown"}},  // 201 bytes: never read
      {{"License :: Other/Proprietary License"}, "MIT", {"Unknown"}},
      {{}, "BSD", {"Unknown"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Types("", c.classifiers, c.license_field), c.types) << c.license_field;
  }
  // Names take the classifier's name even though the field holds a listed identifier.
  EXPECT_THAT(Names("", Strings{"License :: Other/Proprietary License"}, "MIT"),
              ElementsAre("Other/Proprietary License"));
  EXPECT_THAT(Names("", {}, " BSD "), ElementsAre(" BSD "));  // as given, not trimmed
  // The byte limit applies after trimming: 197 spaces plus "MIT" is read as "MIT".
  EXPECT_THAT(Types("", {}, std::string(200 - 3, ' ') + "MIT"), ElementsAre("MIT"));
}

TEST(License, ClassifierNamesKeepDuplicatesAndOsiApproved) {
  EXPECT_THAT(GetLicensesFromPyPIClassifiers(Strings{"License :: OSI Approved", "Topic :: X",
                                                     "License :: Public Domain", "License :: Public Domain"}),
              ElementsAre("OSI Approved", "Public Domain", "Public Domain"));
}

}  // namespace
}  // namespace pypkg::license
