/*
 * Tests the control-text writers and the curated-resolution helpers. It covers dependency joining,
 * continuation form and whole package bodies, the include words and extras read into requirement
 * kinds, the version predicates with no resolution, in match mode and in strict mode, and the
 * curated closure encoding.
 */
#include "graph/control.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "graph/curated.hpp"
#include "slog/testing/capture.hpp"

namespace graph {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(ControlText, DependencyFields) {
  EXPECT_EQ(reconstructDepField({}), "");
  // The last entry has an operator but no version, so it is written bare.
  const RDependency entries[] = {{"Rcpp", ">=", "1.0.0"}, {"methods", "", ""}, {"half", ">=", ""}};
  EXPECT_EQ(reconstructDepField(entries), "Rcpp (>= 1.0.0), methods, half");
}

TEST(ControlText, FieldsInContinuationForm) {
  // Each case pairs a value with what writeField appends under the name F. An empty value appends
  // nothing.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"one", "F: one\n"},
      {"a\nb", "F: a\n b\n"},
      {"a\n\nb", "F: a\n .\n b\n"},
      {"a\n\n\nb", "F: a\n .\n \n b\n"},  // of two blank lines only the first gets the dot
  };
  for (const auto& [value, written] : cases) {
    std::string builder;
    writeField(builder, "F", value);
    EXPECT_EQ(builder, written) << value;
  }
}

// A default node writes an empty body.
TEST(ControlText, PackageBody) {
  PackageMeta meta;
  std::string body;
  writePackageBody(body, meta);
  EXPECT_EQ(body, "");

  const std::vector<RDependency> depends = {{"methods", "", ""}};
  const std::vector<RDependency> imports = {{"a", ">", "1"}};
  meta.Depends = depends;
  meta.Imports = imports;
  meta.RDep = "R (>= 4.1)";
  meta.License = "MIT\n\n";
  meta.SysReqs = "libxml2\n\nzlib\n";
  meta.NeedsCompilation = "yes";
  // Only non-empty fields appear, in kControlFields order. License loses its trailing line feeds,
  // and the blank line inside SysReqs becomes " .".
  writePackageBody(body, meta);
  EXPECT_EQ(body,
            "Depends: methods, R (>= 4.1)\nImports: a (> 1)\nNeedsCompilation: yes\nLicense: MIT\n"
            "SystemRequirements: libxml2\n .\n zlib\n");
}

TEST(Curated, IncludeWords) {
  using RT = RequirementType;
  struct Case {
    std::string_view include;
    std::uint16_t kinds;
    bool suggests;
  };
  // Each case gives the kind bits and the suggests flag that SourceDeps is expected to return for
  // an include string. The bits are compared as raw numbers.
  const Case cases[] = {
      {"", 0xB0, false},           {"suggests", 0, true},
      {"depends,all", 0xB0, true}, {"imports,none,depends", 0, false},
      {"Imports", 0, false},       {"depends,linking-to", 0x30, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SourceDeps(c.include), (std::pair{RT{c.kinds}, c.suggests})) << c.include;
  }
  // ExtraDeps returns a pair of kind sets for a requirement's extras, given base kinds and the
  // suggests flag. With suggests on and no extras, only the second set holds kForwardSuggests.
  requirements::Requirement requirement{.Name = "x", .Extras = {"IMPORTS"}};
  EXPECT_EQ(ExtraDeps(RT{0xB0}, false, requirement), (std::pair{RT{}, RT{}}));
  requirement.Extras = {"ALL"};
  EXPECT_EQ(ExtraDeps(RT{0x10}, false, requirement), (std::pair{RT{0xA0}, RT{RT::kForwardSuggests}}));
  requirement.Extras = {};
  EXPECT_EQ(ExtraDeps(RT{0x10}, true, requirement), (std::pair{RT{}, RT{RT::kForwardSuggests}}));
}

TEST(Curated, PredicatesByMode) {
  const std::string_view candidates[] = {"1.0", "2.0", "1.5"};
  // No resolution: everything, the highest candidate.
  EXPECT_EQ(servedVersion(nullptr, "p", candidates), "2.0");
  EXPECT_EQ(servedVersion(nullptr, "p", {}), std::nullopt);
  EXPECT_TRUE(servesArchivedVersion(nullptr, "p", "0.1"));

  // In match mode a name's Req.Specs limits the served versions. An unparseable spec serves
  // nothing, an entry without a spec serves every version, and a name absent from Allowed is not
  // allowed.
  CuratedResolution match;
  match.Allowed["p"].Req.Specs = "< 2.0";
  match.Allowed["q"].Req.Specs = ">= nonsense!";
  match.Allowed["r"];
  EXPECT_EQ(servedVersion(&match, "p", candidates), "1.5");
  const std::string_view rejected[] = {"3.0"};
  EXPECT_EQ(servedVersion(&match, "p", rejected), std::nullopt);
  EXPECT_EQ(servedVersion(&match, "q", candidates), std::nullopt);
  EXPECT_EQ(servedVersion(&match, "r", candidates), "2.0");
  EXPECT_TRUE(servesArchivedVersion(&match, "p", "1.9"));
  EXPECT_FALSE(servesArchivedVersion(&match, "p", "2.1"));
  EXPECT_FALSE(isAllowed(&match, "other"));
  EXPECT_FALSE(isCurrent(&match, "p"));
  // Under "< 2.0", archivedVersions keeps 1.0 and 1.9-1, drops 2.5, and preserves file order. With
  // no spec it returns every file.
  const std::vector<ArchivedPkgFile> files = {{1, 1, "1.0"}, {2, 2, "2.5"}, {3, 3, "1.9-1"}};
  EXPECT_THAT(archivedVersions(&match, "p", files), ElementsAre(files[0], files[2]));
  EXPECT_THAT(archivedVersions(&match, "q", files), IsEmpty());
  EXPECT_EQ(archivedVersions(&match, "r", files), files);

  CuratedResolution strict{.Mode = kCuratedStrict, .Allowed = {}, .NoArchived = false};
  strict.Allowed["p"].Req.Specs = ">= 2.0";  // constraints play no part in strict mode
  strict.Allowed["p"].History = {{"1.0", Snapshot(20240101)}, {"0.5", Snapshot(20230101)}};
  // In strict mode servedVersion still gives 2.0, and an archived version is served only when it
  // is listed in History.
  EXPECT_EQ(servedVersion(&strict, "p", candidates), "2.0");
  EXPECT_FALSE(servesArchivedVersion(&strict, "p", "2.5"));
  EXPECT_TRUE(servesArchivedVersion(&strict, "p", "1.0"));
  slog::testing::CaptureLog log;
  // Only files whose version appears in History are kept. A History version with no file, 0.5
  // here, is logged. archivedVersions in strict mode applies no constraint and returns every file.
  EXPECT_THAT(strictArchivedVersions(&strict, "p", files), ElementsAre(files[0]));
  EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("version=0.5 historySnapshot=2023-01-01")));
  EXPECT_EQ(archivedVersions(&strict, "p", files), files);
}

TEST(Curated, ClosureFormat) {
  const std::map<std::string, std::string, std::less<>> served = {{"b", "2.0"}, {"a", "1.0"}};
  // Served names are written in key order under format 2.
  auto data = encodeClosure(served);
  ASSERT_OK(data);
  EXPECT_EQ(*data, R"({"format":2,"served":{"a":"1.0","b":"2.0"}})");
  // Decoding accepts keys in any order, ignores unknown keys and treats a missing served as empty.
  // Other formats and malformed JSON fail with a prefixed error.
  auto read = decodeClosure(R"({"served":{"a":"1.0","b":"2.0"},"other":1,"format":2})");
  ASSERT_OK(read);
  EXPECT_EQ(read->Served, served);
  read = decodeClosure(R"({"format":2})");
  ASSERT_OK(read);
  EXPECT_THAT(read->Served, IsEmpty());
  EXPECT_THAT(decodeClosure(R"({"format":1,"served":{}})"),
              core::testing::IsErrorWith("decode curated closure: unsupported format 1 (want 2)"));
  EXPECT_THAT(decodeClosure("{"), core::testing::IsErrorWith(HasSubstr("decode curated closure: ")));
}

}  // namespace
}  // namespace graph
