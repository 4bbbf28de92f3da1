#include "requirements/rfiles.hpp"

#include <filesystem>
#include <sstream>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module_source_dir.hpp"
#include "requirements/lines.hpp"
#include "testsupport/files.hpp"

namespace requirements {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::filesystem::path kFixtures = std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata" / "rfiles";

std::string fixture(std::string_view name) {
  return (kFixtures / name).string();
}

// A directory of one-line files for the failure cases.
class ScratchFiles : public ::testing::Test {
 protected:
  std::string write(std::string_view name, std::string_view text) {
    const std::filesystem::path path = dir_ / name;
    testsupport::WriteFile(path, text);
    return path.string();
  }

  const testsupport::TempDir temp_;
  const std::filesystem::path dir_ = temp_.path();
};

TEST(CombineFile, ExpandsForBioconductorLinesInPlace) {
  EXPECT_EQ(combineFile(fixture("cran.txt"), FileType::kCRAN, false).value(),
            "A\n"
            "# --for-bioconductor 3.18 bioc.txt\n"
            "limma; bioc_version == \"3.18\"\n"
            "# c\n"
            "# --since 2024-01-01\n"
            "B\n");
}

TEST(CombineFile, ExpandsIncludesOnlyWhenAsked) {
  EXPECT_EQ(combineFile(fixture("cran_includes.txt"), FileType::kCRAN, false).value(),
            "-r other.txt\nC\n--for-bioconductor=3.18 bioc.txt\n");
  EXPECT_EQ(combineFile(fixture("cran_includes.txt"), FileType::kCRAN, true).value(),
            "# -r other.txt\nD>=1\nC\n--for-bioconductor=3.18 bioc.txt\n");
  EXPECT_EQ(combineFile("", FileType::kCRAN, true).value(), "");
}

TEST(CombineFile, TagsIncludedLinesRelativeToTheFirstFile) {
  // sub/more.txt includes other.txt: the one beside cran_tagged.txt.
  EXPECT_EQ(combineFile(fixture("cran_tagged.txt"), FileType::kCRAN, false).value(),
            "# --for-bioconductor 3.19 tagged.txt\n"
            "limma; os == 'x' and bioc_version == \"3.19\"\n"
            "# -r sub/more.txt\n"
            "# -r other.txt\n"
            "D>=1; bioc_version == \"3.19\"\n"
            "edgeR; bioc_version == \"3.19\"\n"
            "-x kept\n"
            "\n"
            "BiocGenerics; bioc_version == \"3.19\"\n");
}

TEST(CombineFile, RefusesIncludeCyclesButRereadsAcrossDirectives) {
  // The failure names each line on the way to the file read again.
  for (const auto& [name, expand, lines] :
       std::initializer_list<std::tuple<std::string_view, bool, std::string>>{
           {"cran_cycle.txt", false,
            fmt::format("{}:1: {}:2: ", fixture("cran_cycle.txt"), fixture("self.txt"))},
           {"loop_a.txt", true, fmt::format("{}:1: {}:1: ", fixture("loop_a.txt"), fixture("loop_b.txt"))}}) {
    const auto combined = combineFile(fixture(name), FileType::kCRAN, expand);
    ASSERT_FALSE(combined.has_value()) << name;
    EXPECT_TRUE(core::is(combined.error(), ErrFileUsedTwice()));
    EXPECT_EQ(combined.error().message(), lines + "cannot use the same requirements file multiple times");
  }
  EXPECT_EQ(combineFile(fixture("loop_a.txt"), FileType::kCRAN, false).value(), "-r loop_b.txt\n");
  const auto twice = combineFile(fixture("cran_twice.txt"), FileType::kCRAN, false);
  ASSERT_TRUE(twice.has_value()) << twice.error().message();
  EXPECT_THAT(*twice, HasSubstr("limma; bioc_version == \"3.18\"\n"));
  EXPECT_THAT(*twice, HasSubstr("limma; bioc_version == \"3.19\"\n"));
}

TEST(CombineFile, ReportsAMissingFile) {
  const auto combined = combineFile(fixture("cran_missing.txt"), FileType::kCRAN, false);
  ASSERT_FALSE(combined.has_value());
  EXPECT_EQ(combined.error().message(),
            fmt::format("{}:1: open {}: No such file or directory", fixture("cran_missing.txt"),
                        fixture("does-not-exist.txt")));
  EXPECT_FALSE(combineFile(fixture("absent.txt"), FileType::kCRAN, false).has_value());
}

TEST_F(ScratchFiles, CombineFileRefusesMisplacedAndMalformedDirectives) {
  struct Case {
    std::string_view text;
    FileType type;
    std::string want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"--for-cran cran.txt", FileType::kCRAN,
            "--for-cran is only valid in a curated Bioconductor requirements file, but main.txt is a cran "
            "file: "
            "\"--for-cran cran.txt\""},
           {" --for-bioconductor 3.18 b.txt ", FileType::kBioconductor,
            "--for-bioconductor is only valid in a curated CRAN requirements file, but main.txt is a "
            "bioconductor "
            "file: \"--for-bioconductor 3.18 b.txt\""},
           {"--for-bioconductor 3.18", FileType::kCRAN,
            "invalid line \"--for-bioconductor 3.18\": expected \"--for-bioconductor <version> <path>\""},
           {"--for-cran a.txt b.txt", FileType::kBioconductor,
            "invalid line \"--for-cran a.txt b.txt\": expected \"--for-cran <path>\""},
           {"--for-cran https://me:secret@host/x.txt extra", FileType::kBioconductor,
            "invalid line \"--for-cran https://me:***@host/x.txt extra\": expected \"--for-cran <path>\""},
           {"--for-cran https://me:secret@host/x.txt", FileType::kBioconductor,
            "open " + dir_.string() + "/https:/me:***@host/x.txt: No such file or directory"},
       }) {
    const std::string main = write("main.txt", c.text);
    const auto combined = combineFile(main, c.type, false);
    ASSERT_FALSE(combined.has_value()) << c.text;
    EXPECT_EQ(combined.error().message(), main + ":1: " + c.want);
  }
  write("inner.txt", "--for-cran x.txt\n");
  const auto nested = combineFile(write("main.txt", "-r inner.txt\n"), FileType::kCRAN, true);
  ASSERT_FALSE(nested.has_value());
  EXPECT_THAT(nested.error().message(), HasSubstr("but inner.txt is a cran file"));
}

TEST_F(ScratchFiles, CombineFileTakesTheIncludeNameAsWritten) {
  write("other.txt", "x\n");
  const std::string main = write("main.txt", "-r  other.txt\n");
  const auto combined = combineFile(main, FileType::kCRAN, true);
  ASSERT_FALSE(combined.has_value());
  EXPECT_EQ(combined.error().message(),
            fmt::format("{}:1: open {}/ other.txt: No such file or directory", main, dir_.string()));
}

TEST_F(ScratchFiles, CombineFileStopsAtAnOverLongLineOfAnIncludedFile) {
  write("long.txt", "ok\n" + std::string(kMaxLineBytes + 1, 'a') + "\n");
  const auto combined =
      combineFile(write("main.txt", "A\n--for-bioconductor 3.18 long.txt\n"), FileType::kCRAN, false);
  ASSERT_FALSE(combined.has_value());
  EXPECT_TRUE(core::is(combined.error(), ErrLineTooLong()));
}

TEST(AssembleFile, GivesEveryLineItsOrigin) {
  const auto assembled = assembleFile(fixture("cran.txt"), FileType::kCRAN, false);
  ASSERT_TRUE(assembled.has_value()) << assembled.error().message();
  std::vector<std::string> origins;
  for (const LineOrigin& origin : assembled->origins) origins.push_back(origin.String());
  const std::string cran = fixture("cran.txt");
  const std::string bioc = fixture("bioc.txt");
  // A, the directive as a comment, the three lines of bioc.txt, B.
  EXPECT_THAT(origins,
              ElementsAre(cran + ":1", cran + ":2", bioc + ":1", bioc + ":2", bioc + ":3", cran + ":3"));
  EXPECT_EQ(assembled->text, combineFile(fixture("cran.txt"), FileType::kCRAN, false).value());
}

TEST(SplitForCRAN, SeparatesOwnLinesFromExpandedCRANLines) {
  const auto split = SplitForCRAN(fixture("bioc_main.txt"));
  ASSERT_TRUE(split.has_value()) << split.error().message();
  EXPECT_EQ(split->own,
            "limma\n"
            "# expanded from --for-cran cran_part.txt\n"
            "--for-bioconductor 3.18 bioc.txt\n");
  EXPECT_EQ(split->cran,
            "  # expanded from --for-cran cran_part.txt\n"
            "ggplot2\n"
            "# -r other.txt\n"
            "D>=1\n"
            "# --repo x\n");
  EXPECT_TRUE(HasForCRANDirective(split->own));
  EXPECT_FALSE(HasForCRANDirective("limma\n# expanded from --for-cran\n"));
  EXPECT_TRUE(SplitForCRAN("").value().own.empty());
}

TEST(CombineFile, ExpandsForCRANLinesOfABioconductorFile) {
  const auto combined = combineFile(fixture("bioc_only.txt"), FileType::kBioconductor, false);
  ASSERT_TRUE(combined.has_value()) << combined.error().message();
  EXPECT_EQ(*combined,
            "limma\n"
            "\t# expanded from --for-cran cran_part.txt\n"
            "ggplot2\n"
            "# -r other.txt\n"
            "D>=1\n"
            "# --repo x\n");
  EXPECT_TRUE(HasForCRANDirective(*combined));

  const auto with_bioc_line = combineFile(fixture("bioc_main.txt"), FileType::kBioconductor, false);
  ASSERT_FALSE(with_bioc_line.has_value());
  EXPECT_THAT(
      with_bioc_line.error().message(),
      HasSubstr("is only valid in a curated CRAN requirements file, but bioc_main.txt is a bioconductor"));
}

TEST(DirectiveLines, NeedTheExactFirstField) {
  EXPECT_TRUE(IsForBioconductorLine("  --for-bioconductor 3.18 x.txt"));
  EXPECT_FALSE(IsForBioconductorLine("--for-bioconductor=3.18 x.txt"));
  EXPECT_FALSE(IsForBioconductorLine(""));
  EXPECT_TRUE(IsForCRANLine("--for-cran\tx.txt"));
  EXPECT_FALSE(IsForCRANLine("--FOR-CRAN x.txt"));
}

core::Result<CuratedCRAN> curated(const std::string& text, bool honour_markers = true) {
  std::istringstream in(text);
  return ParseCuratedCRAN(in, honour_markers);
}

std::vector<std::string> names(const Requirements& requirements) {
  std::vector<std::string> out;
  for (const auto& [name, requirement] : requirements) {
    out.push_back(name);
  }
  return out;
}

TEST(ParseCuratedCRAN, GroupsTaggedLinesByBioconductorVersion) {
  const auto parsed = curated(
      "a\n"
      "b; bioc_version == '3.18'\n"
      "c>=1; bioc_version >= '3.17' and bioc_version == '3.18.0'\n"
      "d; os == 'linux' and bioc_version == \"3.19\"\n"
      "y; bioc_versions == '1'\n"
      "-r skipped.txt; bioc_version == '9'\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_THAT(names(parsed->rest), ElementsAre("a", "y"));
  EXPECT_THAT(Versions(parsed->bioc_roots), ElementsAre("3.18", "3.18.0", "3.19"));
  // Versions compare as PEP 440 versions: 3.18 and 3.18.0 are one.
  EXPECT_THAT(names(parsed->bioc_roots.at("3.18")), ElementsAre("b", "c"));
  EXPECT_THAT(names(parsed->bioc_roots.at("3.18.0")), ElementsAre("b", "c"));
  EXPECT_THAT(parsed->bioc_roots.at("3.19").at("d").Markers,
              ElementsAre(markers::Clause{"bioc_version", "==", "3.19"}));
  EXPECT_EQ(parsed->bioc_roots.at("3.18").at("c").Specs, ">=1");
}

TEST(ParseCuratedCRAN, IgnoresMarkersWhenNotHonoured) {
  const auto parsed = curated("b; bioc_version == '3.18'\n", false);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_THAT(names(parsed->rest), ElementsAre("b"));
  EXPECT_THAT(parsed->bioc_roots, IsEmpty());
}

TEST(ParseCuratedCRAN, ReportsEveryFailureWithoutTheExtrasSentence) {
  const auto parsed = curated(
      "x; bioc_version != '3.17'\n"
      "x[none]; bioc_version == '3.18'\n"
      "z; bioc_version == '3.18' or a == 'b'\n"
      "bad line\n"
      "w; bioc_version == 'abc'\n");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(
      parsed.error().message(),
      "Unable to parse requirements file. The following errors occurred:\n"
      "- \"x; bioc_version != '3.17'\": a bioc_version marker needs a bioc_version == \"<version>\" clause\n"
      "- invalid extras for x: none\n"
      "- marker \"bioc_version == '3.18' or a == 'b'\": 'or' and set operators are not supported (only "
      "'and'-combined comparison clauses)\n"
      "- Unable to parse requirements file. The following errors occurred:\n"
      "- unable to parse requirements line 'bad line'\n\n"
      "- invalid marker version constraint \"==abc\": improper constraint: ==abc\n");
  // Alone, the rest's failure is returned as it is.
  const auto rest_only = curated("bad line\n");
  ASSERT_FALSE(rest_only.has_value());
  EXPECT_EQ(rest_only.error().message(),
            "Unable to parse requirements file. The following errors occurred:\n"
            "- unable to parse requirements line 'bad line'\n");
}

TEST(ParseCuratedCRAN, ReportsBadConstraintsOncePerVersion) {
  const auto parsed = curated("w; bioc_version == 'abc'\nv; bioc_version == '3.18'\n");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_THAT(parsed.error().message(),
              HasSubstr("The following errors occurred:\n- invalid marker version constraint \"==abc\": "));
}

TEST(ParseCuratedCRAN, ReadsAnAssembledCRANFile) {
  const auto text = combineFile(fixture("cran.txt"), FileType::kCRAN, false);
  ASSERT_TRUE(text.has_value());
  const auto parsed = curated(*text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_THAT(names(parsed->rest), ElementsAre("A", "B"));
  EXPECT_THAT(Versions(parsed->bioc_roots), ElementsAre("3.18"));
  EXPECT_THAT(names(parsed->bioc_roots.at("3.18")), ElementsAre("limma"));
}

TEST(Versions, SortsAsText) {
  const BiocRoots roots{{"3.9", {}}, {"3.10", {}}, {"3.18", {}}};
  EXPECT_THAT(Versions(roots), ElementsAre("3.10", "3.18", "3.9"));
}

}  // namespace
}  // namespace requirements
