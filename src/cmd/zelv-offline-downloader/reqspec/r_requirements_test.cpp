#include "cmd/zelv-offline-downloader/reqspec/r_requirements.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "requirements/lines.hpp"
#include "requirements/rfiles.hpp"

namespace reqspec {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using ::testing::Optional;
using ::testing::Pair;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The names of a requirements map, in order.
std::vector<std::string> names(const requirements::Requirements& reqs) {
  std::vector<std::string> out;
  for (const auto& [name, req] : reqs) {
    out.push_back(name);
  }
  return out;
}

constexpr std::string_view kSinceError =
    "expected a date (YYYY-MM-DD). Durations such as 1y or 6m are no longer accepted";

TEST(ParseCRAN, RefusesBadLinesWithTheirMessage) {
  struct Case {
    std::string_view text;
    std::string want;  // the whole message
  };
  for (
      const Case& c : std::initializer_list<Case>{
          // single-dash options, quoted after comment removal, credentials hidden
          {"a\n-r other.txt # more\n",
           R"(unsupported line (single-dash options are not supported): "-r other.txt")"},
          {"-i https://me:secret@host/simple",
           R"(unsupported line (single-dash options are not supported): "-i https://me:***@host/simple")"},
          // directive names
          {"--", "unknown directive: --"},
          {"--r foo", "unknown directive: --r"},
          {"--Since 2024-01-01", "unknown directive: --Since"},
          {"--index-url=https://me:secret@host/simple", "unknown directive: --index-url"},
          {"--for-bioconductor=3.18 bioc.txt",
           "--for-bioconductor is only supported in `get cran` requirements files"},
          {"--for-cran=cran.txt", "--for-cran is only supported in `get bioconductor` requirements files"},
          // --since
          {"--since 2024-01-01\n--since=2024-01-01", "--since may only appear once"},
          // --include
          {"--include", "--include requires at least one dependency type"},
          {"--include , ,", "--include requires at least one dependency type"},
          {"--include all,none", "--include: the values 'all' and 'none' may only be used alone"},
          {"--include imports,enhances", "--include: invalid dependency types: enhances"},
          {"--include imports\n--include suggests", "--include may only appear once"},
          // --environment, with the requirements module's messages
          {"--environment python", R"(invalid --environment pair "python" (expected "axis==value"))"},
          {"--environment", R"(--environment requires at least one "axis==value" pair)"},
          // packages
          {"a\nb\na", "duplicate package(s) in requirements file: a"},
          {"a\na>=1\nb\na", "duplicate package(s) in requirements file: a, a"},
          {"b[imports]\na[all, suggests]",
           R"(package "a": the values 'all' and 'none' may only be used alone)"},
          {"a[foo]\nb (>= 1)",
           "Unable to parse requirements file. The following errors occurred:\n"
           "- invalid extras for a: foo\n"
           "- unable to parse requirements line 'b (>= 1)'\n"
           "Valid extras are all, depends, imports, linking-to, none, and suggests."},
          // a marked line is read by the curated-CRAN grammar
          {R"(x; bioc_version != "3.17")",
           "Unable to parse requirements file. The following errors occurred:\n"
           R"(- "x; bioc_version != \"3.17\"": a bioc_version marker needs a bioc_version == "<version>" clause)"
           "\n"},
      }) {
    EXPECT_THAT(ParseCRAN(c.text), IsErrorWith(Eq(c.want))) << c.text;
  }
}

TEST(ParseCRAN, RefusesMalformedSinceDates) {
  for (const std::string_view text :
       {"--since 2024-1-01", "--since=2024-02-30", "--since\t6m", "--since 2024-01-01T00:00:00Z",
        "--since 2024-01-01 10:00", "--since"}) {
    EXPECT_THAT(ParseCRAN(text), IsErrorWith(StartsWith("invalid --since value "))) << text;
    EXPECT_THAT(ParseCRAN(text), IsErrorWith(HasSubstr(std::string(kSinceError)))) << text;
  }
}

TEST(ParseCRAN, ReportsTheFirstFailureInReadingOrder) {
  struct Case {
    std::string_view text;
    std::string_view want;  // a part of the message that no other fault gives
  };
  for (const Case& c : std::initializer_list<Case>{
           // a single-dash line stops the read, wherever the other faults are
           {"--bogus\na\na\nb[foo]\n-e .", "unsupported line"},
           // then the marked lines, the package lines, duplicates, dependency types, directives
           {"--bogus\nb[all,none]\na\na\nc[foo]\nx; bioc_version > \"1\"", "a bioc_version marker needs"},
           {"--bogus\nb[all,none]\na\na\nc[foo]", "invalid extras for c: foo"},
           {"--bogus\nb[all,none]\na\na", "duplicate package(s)"},
           {"--bogus\nc[all,none]\nb[none,imports]", "package \"b\""},
           {"--include x\n--bogus", "--include: invalid"},
       }) {
    EXPECT_THAT(ParseCRAN(c.text), IsErrorWith(HasSubstr(std::string(c.want)))) << c.text;
  }
}

TEST(ParseCRAN, AnOverlongLineEndsTheParse) {
  const std::string text = "a\n" + std::string(requirements::kMaxLineBytes + 1, 'b') + "\n-r x\n";
  EXPECT_THAT(ParseCRAN(text), IsError(requirements::ErrLineTooLong()));
  // The longest line that fits, its line end aside.
  EXPECT_THAT(ParseCRAN(std::string(requirements::kMaxLineBytes, 'b') + "\n"), IsOk());
}

TEST(ParseCRAN, ReadsPackagesAndDirectives) {
  const auto parsed = ParseCRAN(
      "# R packages\r\n"
      "ggplot2 >= 3.0   # plots\r\n"
      "data.table[Imports, SUGGESTS]\n"
      "   --since 2024-01-01   # window start\n"
      "--include=none\n"
      "--environment python==3.12, platform==linux\n"
      "--environment\tpython==3.12,python==3.11\n"
      "https://host/pkg.tar.gz\n"
      "dir/pkg\n"
      "pkg @ file:///x\n"
      "\n"
      "zoo");
  ASSERT_THAT(parsed, IsOk());
  EXPECT_THAT(names(parsed->Reqs), ElementsAre("data.table", "ggplot2", "zoo"));
  EXPECT_EQ(parsed->Reqs.at("ggplot2").Specs, ">= 3.0");
  EXPECT_THAT(parsed->Reqs.at("data.table").Extras, ElementsAre("imports", "suggests"));
  EXPECT_THAT(parsed->Since, Optional(timetext::Time(std::chrono::sys_days(2024y / 1 / 1))));
  EXPECT_THAT(parsed->Include, Optional(selector::DepTypes{}));
  EXPECT_THAT(parsed->EnvMatrix, Optional(ElementsAre(Pair("platform", ElementsAre("linux")),
                                                      Pair("python", ElementsAre("3.12", "3.11")))));
  EXPECT_FALSE(parsed->BiocRoots.has_value());
  EXPECT_THAT(parsed->ForCRAN, IsEmpty());
  EXPECT_FALSE(parsed->HasForCRAN);
}

TEST(ParseCRAN, SinceIsOneDirectiveWhateverItsSeparator) {
  for (const std::string_view text : {"--since 2024-03-01", "--since=2024-03-01", "--since\t2024-03-01",
                                      "  --since   2024-03-01 # c", "--since= 2024-03-01"}) {
    const auto parsed = ParseCRAN(text);
    ASSERT_THAT(parsed, IsOk()) << text;
    EXPECT_THAT(parsed->Since, Optional(timetext::Time(std::chrono::sys_days(2024y / 3 / 1)))) << text;
  }
}

TEST(ParseCRAN, ATextWithoutPackagesGivesAnEmptyMap) {
  for (const std::string_view text : {"", "# only a comment\n\n", "--include suggests\n--since 2024-01-01"}) {
    const auto parsed = ParseCRAN(text);
    ASSERT_THAT(parsed, IsOk()) << text;
    EXPECT_THAT(parsed->Reqs, IsEmpty()) << text;
  }
}

TEST(ParseCRAN, RoutesMarkedLinesToTheirBioconductorVersion) {
  const std::string text =
      "ggplot2\n"
      "limma; bioc_version == \"3.19\"\n"
      "edgeR[suggests] ; bioc_version == \"3.19\" # tagged\n"
      "BiocGenerics; os == 'linux' and bioc_version == \"3.18\"\n"
      "ggplot2; bioc_version == \"3.18\"\n";
  const auto routed = ParseCRAN(text);
  ASSERT_THAT(routed, IsOk());
  EXPECT_THAT(names(routed->Reqs), ElementsAre("ggplot2"));
  ASSERT_TRUE(routed->BiocRoots.has_value());
  EXPECT_THAT(*routed->BiocRoots, ElementsAre(Pair("3.18", ElementsAre(Key("BiocGenerics"), Key("ggplot2"))),
                                              Pair("3.19", ElementsAre(Key("edgeR"), Key("limma")))));
  EXPECT_THAT(routed->BiocRoots->at("3.19").at("edgeR").Extras, ElementsAre("suggests"));

  // Without routing a marked line is a package line, its marker ignored: ggplot2
  // is then named twice.
  EXPECT_THAT(Parse(text), IsErrorWith(Eq("duplicate package(s) in requirements file: ggplot2")));
  const auto plain = Parse("limma; bioc_version == \"3.19\"\nx; bioc_version != \"3.17\"");
  ASSERT_THAT(plain, IsOk());
  EXPECT_THAT(names(plain->Reqs), ElementsAre("limma", "x"));
  EXPECT_FALSE(plain->BiocRoots.has_value());
}

TEST(ParseBioc, MergesRepeatsOfTheForCRANPartOnly) {
  EXPECT_THAT(ParseBioc("limma\nlimma>=3", ""),
              IsErrorWith(Eq("duplicate package(s) in requirements file: limma")));

  const auto parsed = ParseBioc("limma\n--since 2024-01-01\n",
                                "# expanded from --for-cran cran.txt\n"
                                "ggplot2>=3\n"
                                "ggplot2<4\n"
                                "zoo; bioc_version == \"3.18\"\n"
                                "--include suggests\n");
  ASSERT_THAT(parsed, IsOk());
  EXPECT_THAT(names(parsed->Reqs), ElementsAre("limma"));
  EXPECT_THAT(names(parsed->ForCRAN), ElementsAre("ggplot2", "zoo"));
  EXPECT_EQ(parsed->ForCRAN.at("ggplot2").Specs, ">=3 || <4");
  // The directives of the --for-cran part are checked, then dropped.
  EXPECT_THAT(parsed->Since, Optional(timetext::Time(std::chrono::sys_days(2024y / 1 / 1))));
  EXPECT_FALSE(parsed->Include.has_value());
  EXPECT_TRUE(parsed->HasForCRAN);
  EXPECT_THAT(ParseBioc("limma", "--bogus\n"),
              IsErrorWith(Eq("in a --for-cran file: unknown directive: --bogus")));
}

TEST(ParseBioc, TellsWhetherTheFileHadAForCRANLine) {
  struct Case {
    std::string_view bioc, cran;
    bool want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"limma\n", "", false},
           {"limma\n", " \n\t\n", false},
           {"limma\n  # expanded from --for-cran empty.txt\n", "", true},  // the named file was empty
           {"limma\n", "# a comment only\n", true},
       }) {
    const auto parsed = ParseBioc(c.bioc, c.cran);
    ASSERT_THAT(parsed, IsOk()) << c.bioc;
    EXPECT_EQ(parsed->HasForCRAN, c.want) << c.bioc << "|" << c.cran;
    EXPECT_THAT(parsed->ForCRAN, IsEmpty());
  }
}

// The combined texts of real files, as the commands hand them over.
class CombinedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, std::string_view text) const {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

 private:
  std::filesystem::path dir_;
};

TEST_F(CombinedFiles, ACRANFileRoutesItsBioconductorFile) {
  write("bioc.txt", "limma # core\n--since 2020-01-01\nedgeR\n");
  const std::string cran = write("cran.txt",
                                 "ggplot2\n"
                                 "--for-bioconductor 3.18 bioc.txt\n"
                                 "--since 2024-01-01\n");
  auto text = requirements::combineFile(cran, requirements::FileType::kCRAN, false);
  ASSERT_THAT(text, IsOk());
  const auto parsed = ParseCRAN(*text);
  ASSERT_THAT(parsed, IsOk());
  EXPECT_THAT(names(parsed->Reqs), ElementsAre("ggplot2"));
  EXPECT_THAT(parsed->BiocRoots,
              Optional(ElementsAre(Pair("3.18", ElementsAre(Key("edgeR"), Key("limma"))))));
  // The included file's directive was commented out by the combining step.
  EXPECT_THAT(parsed->Since, Optional(timetext::Time(std::chrono::sys_days(2024y / 1 / 1))));
}

TEST_F(CombinedFiles, ABioconductorFileKeepsItsCRANPartApart) {
  write("cran.txt", "ggplot2>=3\nggplot2<4\n--include all\n");
  const std::string bioc = write("bioc.txt", "limma\n  --for-cran cran.txt\n");
  auto split = requirements::SplitForCRAN(bioc);
  ASSERT_THAT(split, IsOk());
  const auto parsed = ParseBioc(split->own, split->cran);
  ASSERT_THAT(parsed, IsOk());
  EXPECT_THAT(names(parsed->Reqs), ElementsAre("limma"));
  EXPECT_THAT(names(parsed->ForCRAN), ElementsAre("ggplot2"));
  EXPECT_EQ(parsed->ForCRAN.at("ggplot2").Specs, ">=3 || <4");
  EXPECT_FALSE(parsed->Include.has_value());
  EXPECT_TRUE(parsed->HasForCRAN);
}

TEST_F(CombinedFiles, FailuresNameTheFileAndLine) {
  struct Case {
    std::string_view cran;  // the CRAN file; its --for-bioconductor line names bioc.txt
    std::string_view bioc;
    std::string want;  // with {cran} and {bioc} for the files' paths
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a\n-e .\n", "", R"({cran}:2: unsupported line (single-dash options are not supported): "-e .")"},
           {"a\n\n--bogus # typo\n", "", "{cran}:3: unknown directive: --bogus"},
           {"a\n--since 2024-01-01\n--since 2024-01-01\n", "", "{cran}:3: --since may only appear once"},
           {"a\nb (>= 1)\nc[foo]\n", "",
            "Unable to parse requirements file. The following errors occurred:\n"
            "- {cran}:2: unable to parse requirements line 'b (>= 1)'\n"
            "- {cran}:3: invalid extras for c: foo\n"
            "Valid extras are all, depends, imports, linking-to, none, and suggests."},
           {"a\nb\na\n", "", "duplicate package(s) in requirements file: a ({cran}:3)"},
           {"b\na[all, none]\n", "",
            R"({cran}:2: package "a": the values 'all' and 'none' may only be used alone)"},
           // Lines of the included Bioconductor file name that file.
           {"a\n--for-bioconductor 3.18 bioc.txt\n", "limma\nedgeR[foo]\n",
            "Unable to parse requirements file. The following errors occurred:\n"
            "- {bioc}:2: invalid extras for edgeR: foo\n"},
       }) {
    const std::string bioc = write("bioc.txt", c.bioc);
    const std::string cran = write("cran.txt", c.cran);
    auto assembled = requirements::assembleFile(cran, requirements::FileType::kCRAN, false);
    ASSERT_THAT(assembled, IsOk()) << c.cran;
    const std::string want =
        fmt::format(fmt::runtime(c.want), fmt::arg("cran", cran), fmt::arg("bioc", bioc));
    EXPECT_THAT(ParseCRAN(assembled->text, assembled->origins), IsErrorWith(Eq(want))) << c.cran;
  }
  // The --for-cran part of a Bioconductor file names its own file.
  const std::string cran = write("cran.txt", "ok\nbad (1)\n");
  auto split = requirements::SplitForCRAN(write("bioc.txt", "limma\n--for-cran cran.txt\n"));
  ASSERT_THAT(split, IsOk());
  EXPECT_THAT(ParseBioc(split->own, split->cran, split->own_origins, split->cran_origins),
              IsErrorWith(Eq("in a --for-cran file: Unable to parse requirements file. The following errors "
                             "occurred:\n- " +
                             cran + ":2: unable to parse requirements line 'bad (1)'\n")));
}

}  // namespace
}  // namespace reqspec
