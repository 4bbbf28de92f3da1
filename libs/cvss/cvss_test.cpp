/*
 * Tests the CVSS scorers three ways: against published example scores, against malformed vectors
 * that must be refused, and against a generated corpus scored by two npm calculators run under
 * node. A Grammar lists each version's metrics and values, baseVectors and randomVectors turn it
 * into vector strings, and the corpus goes to testdata/oracle.js as one line per vector. The
 * script's output lines are read back in the same order and compared one by one. The shared Scorer
 * pointer type lets a single table mix all four versions.
 */
#include "cvss/cvss.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/testing/matchers.hpp"
#include "module_source_dir.hpp"
#include "testsupport/testsupport.hpp"

namespace cvss {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOkAndHolds;
using ::testing::DoubleEq;

using Scorer = core::Result<double> (*)(std::string_view);

// One expected score: the scorer to call, its input and the exact one-decimal result.
struct Case {
  Scorer score;
  std::string_view vector;
  double want;
};

// Examples of the FIRST specification documents and calculators.
TEST(Cvss, KnownScores) {
  const Case cases[] = {
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:N/I:N/A:C", 7.8},
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:C/I:C/A:C", 10.0},
      {BaseScoreV2, "AV:L/AC:H/Au:N/C:C/I:C/A:C", 6.2},
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:N/I:N/A:N", 0.0},
      {BaseScoreV2, "E:POC/AV:N/AC:L/Au:N/C:P/I:P/A:P/CDP:H", 7.5},  // only the base metrics count
      {BaseScoreV30, "CVSS:3.0/AV:N/AC:L/PR:N/UI:N/S:C/C:H/I:N/A:N", 8.6},
      {BaseScoreV30, "CVSS:3.0/AV:L/AC:L/PR:N/UI:R/S:U/C:H/I:H/A:H", 7.8},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H", 9.8},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:C/C:H/I:H/A:H", 10.0},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:H/UI:N/S:U/C:L/I:L/A:N", 3.8},
      {BaseScoreV31, "CVSS:3.1/AV:L/AC:L/PR:L/UI:N/S:U/C:N/I:N/A:N", 0.0},
      {BaseScoreV31, "CVSS:3.1/S:U/AV:N/AC:L/PR:N/UI:N/C:H/I:H/A:H/E:U/MAV:P", 9.8},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N", 9.3},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:L/VI:L/VA:L/SC:N/SI:N/SA:N", 6.9},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:H/SI:H/SA:H", 10.0},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:N/VI:N/VA:N/SC:N/SI:N/SA:N", 0.0},
      // Threat and environmental metrics change a 4.0 score; supplemental ones do not.
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/E:U", 8.1},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/MSI:S", 10.0},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/S:P/AU:Y/U:Red", 9.3},
  };
  for (const auto& [score, vector, want] : cases) {
    // DoubleEq allows only a few units in the last place, so each expected value must be the
    // double nearest its decimal.
    EXPECT_THAT(score(vector), IsOkAndHolds(DoubleEq(want))) << vector;
  }
}

TEST(Cvss, MalformedVectorsAreRefused) {
  const std::pair<Scorer, std::string_view> cases[] = {
      {BaseScoreV2, ""},
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:P/I:P"},           // a base metric missing
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:P/I:P/A:X"},       // no such value
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:P/I:P/A:P/A:P"},   // twice
      {BaseScoreV2, "(AV:N/AC:L/Au:N/C:P/I:P/A:P)"},     // parentheses are no part of the vector
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:P/I:P/A:P/"},      // an empty part
      {BaseScoreV2, "av:N/AC:L/Au:N/C:P/I:P/A:P"},       // names are case-sensitive
      {BaseScoreV2, "CVSS:2.0/AV:N/AC:L/Au:N/C:P/I:P/A:P"},
      {BaseScoreV31, "CVSS:3.0/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H"},
      {BaseScoreV31, "AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H/E:Z"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H/X:Y"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H//"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A"},
      {BaseScoreV30, "CVSS:3.0/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H/AV:L"},
      {ScoreV40, "CVSS:4.0/AC:L/AV:N/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N"},  // out of order
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:S/SI:N/SA:N"},  // S only for MSI and MSA
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/CR:H/E:A"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/U:red"},
  };
  for (const auto& [score, vector] : cases) {
    // Most cases only check that parsing fails; the three below also pin the exact message for a
    // missing metric, a metric out of order and an unknown value.
    EXPECT_FALSE(score(vector).has_value()) << vector;
  }
  EXPECT_THAT(BaseScoreV31("CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H"),
              IsErrorWith("CVSS 3.1 vector: missing base metric A"));
  EXPECT_THAT(ScoreV40("CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/CR:H/E:A"),
              IsErrorWith("CVSS 4.0 vector: metric E out of order"));
  EXPECT_THAT(BaseScoreV2("AV:N/AC:L/Au:N/C:P/I:P/A:X"),
              IsErrorWith("CVSS 2.0 vector: invalid value \"X\" for metric A"));
}

// The metrics and values of a grammar, for generating vectors.
struct Grammar {
  // Matched against "2.0", "3.0" and "3.1" to choose the scorer, and written before each vector
  // for the script.
  std::string_view version;
  // Put in front of every generated vector; it is empty for 2.0, whose vectors carry no prefix.
  std::string_view prefix;
  // Every generated vector gives each of these metrics once, and without shuffling in this order.
  std::vector<std::pair<std::string, std::vector<std::string>>> base;
  // Each of these appears in a random vector with even odds, and never in base vectors.
  std::vector<std::pair<std::string, std::vector<std::string>>> optional;
  bool shuffle;  // versions before 4.0 take metrics in any order
};

// The value lists follow the tables of v2.cpp, so every generated vector should parse.
const Grammar kV2{"2.0", "",
                  {{"AV", {"L", "A", "N"}}, {"AC", {"H", "M", "L"}}, {"Au", {"M", "S", "N"}},
                   {"C", {"N", "P", "C"}}, {"I", {"N", "P", "C"}}, {"A", {"N", "P", "C"}}},
                  {{"E", {"U", "POC", "F", "H", "ND"}}, {"RL", {"OF", "TF", "W", "U", "ND"}},
                   {"RC", {"UC", "UR", "C", "ND"}}, {"CDP", {"N", "L", "LM", "MH", "H", "ND"}},
                   {"TD", {"N", "L", "M", "H", "ND"}}, {"CR", {"L", "M", "H", "ND"}},
                   {"IR", {"L", "M", "H", "ND"}}, {"AR", {"L", "M", "H", "ND"}}},
                  true};

// 3.0 and 3.1 share one metric set; only the version name and prefix differ.
Grammar v3(std::string_view version, std::string_view prefix) {
  return {version, prefix,
          {{"AV", {"N", "A", "L", "P"}}, {"AC", {"L", "H"}}, {"PR", {"N", "L", "H"}}, {"UI", {"N", "R"}},
           {"S", {"U", "C"}}, {"C", {"H", "L", "N"}}, {"I", {"H", "L", "N"}}, {"A", {"H", "L", "N"}}},
          {{"E", {"X", "H", "F", "P", "U"}}, {"RL", {"X", "U", "W", "T", "O"}}, {"RC", {"X", "C", "R", "U"}},
           {"CR", {"X", "H", "M", "L"}}, {"IR", {"X", "H", "M", "L"}}, {"AR", {"X", "H", "M", "L"}},
           {"MAV", {"X", "N", "A", "L", "P"}}, {"MAC", {"X", "L", "H"}}, {"MPR", {"X", "N", "L", "H"}},
           {"MUI", {"X", "N", "R"}}, {"MS", {"X", "U", "C"}}, {"MC", {"X", "N", "L", "H"}},
           {"MI", {"X", "N", "L", "H"}}, {"MA", {"X", "N", "L", "H"}}},
          true};
}

// The order here is the one ScoreV40 demands, which is why shuffling is off.
const Grammar kV4{"4.0", "CVSS:4.0/",
                  {{"AV", {"N", "A", "L", "P"}}, {"AC", {"L", "H"}}, {"AT", {"N", "P"}}, {"PR", {"N", "L", "H"}},
                   {"UI", {"N", "P", "A"}}, {"VC", {"H", "L", "N"}}, {"VI", {"H", "L", "N"}},
                   {"VA", {"H", "L", "N"}}, {"SC", {"H", "L", "N"}}, {"SI", {"H", "L", "N"}},
                   {"SA", {"H", "L", "N"}}},
                  {{"E", {"X", "A", "P", "U"}}, {"CR", {"X", "H", "M", "L"}}, {"IR", {"X", "H", "M", "L"}},
                   {"AR", {"X", "H", "M", "L"}}, {"MAV", {"X", "N", "A", "L", "P"}}, {"MAC", {"X", "L", "H"}},
                   {"MAT", {"X", "N", "P"}}, {"MPR", {"X", "N", "L", "H"}}, {"MUI", {"X", "N", "P", "A"}},
                   {"MVC", {"X", "H", "L", "N"}}, {"MVI", {"X", "H", "L", "N"}}, {"MVA", {"X", "H", "L", "N"}},
                   {"MSC", {"X", "H", "L", "N"}}, {"MSI", {"X", "S", "H", "L", "N"}},
                   {"MSA", {"X", "S", "H", "L", "N"}}, {"S", {"X", "N", "P"}}, {"AU", {"X", "N", "Y"}},
                   {"R", {"X", "A", "U", "I"}}, {"V", {"X", "D", "C"}}, {"RE", {"X", "L", "M", "H"}},
                   {"U", {"X", "Clear", "Green", "Amber", "Red"}}},
                  false};

// Every combination of base values, taking each `stride`-th one.
std::vector<std::string> baseVectors(const Grammar& grammar, std::size_t stride) {
  std::vector<std::string> vectors;
  // An odometer of value indices, one digit per base metric, with the last metric turning fastest.
  std::vector<std::size_t> choice(grammar.base.size());
  for (std::size_t n = 0;; ++n) {
    // n counts combinations, so the all-first-values vector at n = 0 is always kept. For 4.0 the
    // product of the value counts is 104,976, and stride 31 keeps ceil(104976 / 31) = 3,387 of
    // them.
    if (n % stride == 0) {
      std::string vector(grammar.prefix);
      for (std::size_t i = 0; i < choice.size(); ++i) {
        vector += fmt::format("{}{}:{}", i ? "/" : "", grammar.base[i].first, grammar.base[i].second[choice[i]]);
      }
      vectors.push_back(vector);
    }
    std::size_t i = choice.size();
    while (i > 0 && ++choice[i - 1] == grammar.base[i - 1].second.size()) choice[--i] = 0;
    // A carry past the first metric means every combination has been visited.
    if (i == 0) return vectors;
  }
}

// Random vectors with a random selection of optional metrics.
std::vector<std::string> randomVectors(const Grammar& grammar, int count, std::mt19937& random) {
  std::vector<std::string> vectors;
  const auto pick = [&random](const std::vector<std::string>& values) {
    // The value lists are never empty, so values.size() - 1 cannot wrap.
    return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
  };
  for (int n = 0; n < count; ++n) {
    std::vector<std::string> parts;
    for (const auto& [name, values] : grammar.base) parts.push_back(name + ":" + pick(values));
    for (const auto& [name, values] : grammar.optional) {
      // The low bit of the raw draw gives each optional metric about a half chance, "X" values
      // included.
      if (random() % 2) parts.push_back(name + ":" + pick(values));
    }
    // Base and optional metrics are mixed together, and only for grammars that accept any order.
    if (grammar.shuffle) std::shuffle(parts.begin(), parts.end(), random);
    std::string vector(grammar.prefix);
    for (std::size_t i = 0; i < parts.size(); ++i) vector += (i ? "/" : "") + parts[i];
    vectors.push_back(vector);
  }
  return vectors;
}

// The npm packages of the comparison, installed by scripts/setup.
std::filesystem::path nodeModules() {
  const char* dir = std::getenv("ZELV_NODE_MODULES");
  // An empty variable counts as unset.
  return dir != nullptr && *dir != '\0' ? dir : "/opt/zelv-test-npm/node_modules";
}

// Every version's scores against ae-cvss-calculator, the 4.0 scores also
// against cvss4. The two packages round 4.0 scores differently where the
// interpolation lands one unit in the last place below a tie: ae-cvss-calculator
// lifts the value first as the FIRST calculator does since its 2024 fix, cvss4
// does not. Where they disagree, the score must be ae-cvss-calculator's.
TEST(Cvss, AgreesWithNpmCalculators) {
  const std::filesystem::path node = "/usr/bin/node";
  const std::filesystem::path modules = nodeModules();
  // Without node or either package the comparison cannot run, so the test is skipped rather than
  // failed.
  if (!std::filesystem::exists(node)) GTEST_SKIP() << "no " << node;
  for (const char* package : {"ae-cvss-calculator", "cvss4"}) {
    if (!std::filesystem::exists(modules / package)) {
      GTEST_SKIP() << "npm package " << package << " is not installed in " << modules << " (scripts/setup)";
    }
  }

  struct Entry {
    Scorer score;
    std::string_view version;
    std::string vector;
    // Marks vectors with no optional metrics. Only the 4.0 vectors among them are also checked
    // against cvss4.
    bool base_only;  // cvss4 scores these
  };
  // A fixed seed gives the same corpus on every run, so a mismatch can be reproduced.
  std::mt19937 random(7);
  std::vector<Entry> corpus;
  for (const Grammar& grammar : {kV2, v3("3.0", "CVSS:3.0/"), v3("3.1", "CVSS:3.1/"), kV4}) {
    // The version string picks the scorer, and later comparisons with ScoreV40 tell the 4.0
    // entries apart.
    const Scorer score = grammar.version == "2.0"   ? BaseScoreV2
                         : grammar.version == "3.0" ? BaseScoreV30
                         : grammar.version == "3.1" ? BaseScoreV31
                                                    : ScoreV40;
    // Every base vector of the earlier versions; 3,387 of the 104,976 of 4.0.
    for (auto& vector : baseVectors(grammar, score == ScoreV40 ? 31 : 1)) {
      corpus.push_back({score, grammar.version, std::move(vector), true});
    }
    // Stride 1 gives every base vector of the earlier versions. The random counts are larger for
    // 4.0, whose optional metrics are the most numerous.
    for (auto& vector : randomVectors(grammar, score == ScoreV40 ? 1500 : 300, random)) {
      corpus.push_back({score, grammar.version, std::move(vector), false});
    }
  }

  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / fmt::format("cvss-oracle-{}.txt", getpid());
  {
    // The inner scope closes the stream, flushing it before node reads the file.
    std::ofstream out(input);
    for (const Entry& entry : corpus) out << entry.version << ' ' << entry.vector << '\n';
  }
  const std::filesystem::path script =
      std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata/oracle.js";
  // NODE_PATH lets the script load both packages from the chosen node_modules directory.
  auto run = testsupport::RunProcess({.args = {script.string(), input.string()},
                                      .set_env = {{"NODE_PATH", modules.string()}},
                                      .program = node});
  // The file is removed before the assertions, so a failure does not leave it behind.
  std::filesystem::remove(input);
  ASSERT_TRUE(run.has_value()) << run.error().message();
  ASSERT_EQ(run->status, 0) << run->err;

  // One JSON object per vector, in corpus order, with an "ae" field and a "cvss4" field.
  std::istringstream lines(run->out);
  std::string line;
  int ties = 0;
  for (const auto& [score, version, vector, base_only] : corpus) {
    // A short answer would misalign every later line, so this stops the test.
    ASSERT_TRUE(std::getline(lines, line)) << "the calculators answered fewer vectors than asked";
    const auto want = nlohmann::json::parse(line);
    ASSERT_TRUE(want["ae"].is_number()) << "ae-cvss-calculator refused " << vector;
    auto got = score(vector);
    ASSERT_TRUE(got.has_value()) << vector << ": " << got.error().message();
    EXPECT_DOUBLE_EQ(*got, want["ae"].get<double>()) << vector;
    // Only 4.0 vectors without optional metrics are compared with cvss4; all others were already
    // checked against ae-cvss-calculator.
    if (score != ScoreV40 || !base_only) continue;
    // A numeric cvss4 score that differs from ae-cvss-calculator's counts as a rounding tie. The
    // scorer was already held to ae-cvss-calculator's value above.
    if (want["cvss4"].is_number() && want["cvss4"] != want["ae"]) {
      ++ties;
    } else {
      ASSERT_TRUE(want["cvss4"].is_number()) << "cvss4 refused " << vector;
      EXPECT_DOUBLE_EQ(*got, want["cvss4"].get<double>()) << vector;
    }
  }
  // Guards against the stride or seed changing so that no vector exercises the difference between
  // the two rounding rules.
  EXPECT_GT(ties, 0) << "the corpus should hold vectors on which the two rounding rules differ";
}

}  // namespace
}  // namespace cvss
