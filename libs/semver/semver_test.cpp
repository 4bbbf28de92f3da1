#include "semver/semver.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module_source_dir.hpp"
#include "testsupport/testsupport.hpp"

namespace semver {
namespace {

int compare(std::string_view a, std::string_view b) {
  const auto va = Parse(a);
  const auto vb = Parse(b);
  if (!va || !vb) {
    ADD_FAILURE() << "not both valid: " << a << " " << b;
    return 2;
  }
  return Compare(*va, *vb);
}

TEST(Semver, ShortFormsAndTheLeadingV) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  for (const auto& [text, valid] : std::vector<Case>{
           {"v1", true},
           {"v1.2", true},
           {"v0.0.0", true},
           {"v1.2.3-rc.1+build.007", true},
           {"v1.2.3+20240101", true},
           {"v99999999999999999999.1.2", true},  // numbers of any length
           {"1.2.3", false},                     // no leading v
           {"vv1.2.3", false},
           {"V1.2.3", false},
           {"v", false},
           {"v1.", false},
           {"v1.2.", false},
           {"v1-beta", false},  // the short forms take no pre-release or build
           {"v1.2-beta", false},
           {"v1.2+build", false},
           {"v01.2.3", false},
           {"v1.2.3-01", false},
           {"v1.2.3-", false},
           {"v1.2.3+", false},
           {"v1.2.3-a..b", false},
           {"v1.2.3-a_b", false},
           {"v1.2.3.4", false},
       }) {
    EXPECT_EQ(Parse(text).has_value(), valid) << text;
  }
  const auto short_form = Parse("v7");
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->major, "7");
  EXPECT_EQ(short_form->minor, "0");
  EXPECT_EQ(short_form->patch, "0");
  EXPECT_EQ(compare("v1", "v1.0.0"), 0);
  EXPECT_EQ(compare("v1.2", "v1.2.0"), 0);
  EXPECT_EQ(compare("v1.2", "v1.10"), -1);
  EXPECT_EQ(compare("v99999999999999999999.0.0", "v9999999999999999999.0.0"), 1);
  EXPECT_EQ(compare("v1.0.0+a", "v1.0.0+b"), 0);
}

// A version text drawn from pieces that are mostly valid, sometimes not.
class CorpusGenerator {
 public:
  explicit CorpusGenerator(unsigned seed) : random_(seed) {}

  std::string Next() {
    std::string text = fmt::format("{}.{}.{}", pick(kNumbers), pick(kNumbers), pick(kNumbers));
    if (chance(2)) {
      text += "-" + identifiers(kPrerelease);
    }
    if (chance(4)) {
      text += "+" + identifiers(kBuild);
    }
    if (chance(25)) {
      text += pick(kGarbage);
    }
    return text;
  }

 private:
  static constexpr std::string_view kNumbers[] = {"0",  "0",  "1",  "1",   "2",         "9",
                                                  "10", "11", "99", "100", "123456789", "01"};
  static constexpr std::string_view kPrerelease[] = {"alpha", "beta", "rc",  "ALPHA", "0",  "1",  "2", "10",
                                                     "11",    "01",   "a-b", "-",     "x1", "1x", "",  "00a"};
  static constexpr std::string_view kBuild[] = {"build", "1", "001", "exp", "5114f85", "", "x_y"};
  static constexpr std::string_view kGarbage[] = {".4", "x", "_", ".", "-", "+"};

  template <std::size_t N>
  std::string_view pick(const std::string_view (&pieces)[N]) {
    return pieces[std::uniform_int_distribution<std::size_t>(0, N - 1)(random_)];
  }
  bool chance(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(random_) == 1; }

  template <std::size_t N>
  std::string identifiers(const std::string_view (&pieces)[N]) {
    std::string text(pick(pieces));
    for (int extra = std::uniform_int_distribution<int>(0, 2)(random_); extra > 0; --extra) {
      text += ".";
      text += pick(pieces);
    }
    return text;
  }

  std::mt19937 random_;
};

// npm's semver, installed by scripts/setup.
std::filesystem::path nodeModules() {
  const char* dir = std::getenv("ZELV_NODE_MODULES");
  return dir != nullptr && *dir != '\0' ? dir : "/opt/zelv-test-npm/node_modules";
}

// Validity and precedence against npm's semver over generated pairs. npm takes
// the texts without the leading v, and it knows no short forms, which the
// generator never makes.
TEST(Semver, AgreesWithNpmSemver) {
  const std::filesystem::path node = "/usr/bin/node";
  const std::filesystem::path modules = nodeModules();
  if (!std::filesystem::exists(node)) GTEST_SKIP() << "no " << node;
  if (!std::filesystem::exists(modules / "semver")) {
    GTEST_SKIP() << "npm package semver is not installed in " << modules << " (scripts/setup)";
  }

  CorpusGenerator generate(20240611);
  std::vector<std::string> pool;
  for (int i = 0; i < 800; ++i) {
    pool.push_back(generate.Next());
  }
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& text : pool) {
    for (int i = 0; i < 25; ++i) {
      pairs.emplace_back(text, pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)]);
    }
  }

  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / fmt::format("semver-oracle-{}.txt", getpid());
  {
    std::ofstream out(input);
    for (const auto& [a, b] : pairs) out << a << ' ' << b << '\n';
  }
  const std::filesystem::path script = std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata/oracle.js";
  auto run = testsupport::RunProcess({.args = {script.string(), input.string()},
                                      .set_env = {{"NODE_PATH", modules.string()}},
                                      .program = node});
  std::filesystem::remove(input);
  ASSERT_TRUE(run.has_value()) << run.error().message();
  ASSERT_EQ(run->status, 0) << run->err;

  std::istringstream answers(run->out);
  int valid = 0;
  int invalid = 0;
  int pre_releases = 0;
  for (const auto& [a, b] : pairs) {
    std::string valid_a, valid_b, order;
    ASSERT_TRUE(answers >> valid_a >> valid_b >> order) << "npm answered fewer pairs than asked";
    // The parts view into the texts, which must outlive them.
    const std::string text_a = "v" + a;
    const std::string text_b = "v" + b;
    const auto parsed_a = Parse(text_a);
    const auto parsed_b = Parse(text_b);
    EXPECT_EQ(parsed_a.has_value(), valid_a == "1") << a;
    EXPECT_EQ(parsed_b.has_value(), valid_b == "1") << b;
    if (parsed_a && parsed_b) {
      EXPECT_EQ(std::to_string(Compare(*parsed_a, *parsed_b)), order) << a << " against " << b;
      pre_releases += !parsed_a->prerelease.empty() && !parsed_b->prerelease.empty();
    }
    (parsed_a ? valid : invalid)++;
  }
  // The corpus must exercise both verdicts and pre-release precedence.
  EXPECT_GT(valid, 5000);
  EXPECT_GT(invalid, 2000);
  EXPECT_GT(pre_releases, 1000);
}

}  // namespace
}  // namespace semver
