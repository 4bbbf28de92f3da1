// Compares the index's parsing with Debian's python3-packaging: equality
// classes of version keys, which Requires-Dist lines parse, canonical extras.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/testing/matchers.hpp"
#include "module_source_dir.hpp"
#include "pyresolver/index/rsf_index.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"

namespace pyresolver::index {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)

const std::vector<std::vector<std::string>> kKeyGroups = {
    {"1.0", "1.0.0", "1", "1.00", "01.0", "v1.0", "1.0+local", "1.0+LOCAL", "1.0.0+local"},
    {"1.0.0-rc1", "1.0.0rc1", "1.0.0.rc.1", "1.0.0c1", "1.0.0RC1", "1.0.0-pre1", "1.0.0preview1"},
    {"2!1.0", "1.0.post1", "1.0-1", "1.0.post01", "1.0_post1", "1.0.dev0", "1.0dev", "1.0-dev0"},
    {"word", "1.0-beta", "1.0b0", "1.0b", "latest", "", "1..0", "1.0.0.0.0", " 1.0 ", "1.0 "},
};

const std::vector<std::string> kRequirements = {
    "requests",
    "requests>=2.0",
    "requests >= 2.0, < 3",
    "name[extra1,extra2]>=1.0; python_version < '3.8'",
    "pkg @ https://example.com/pkg.whl",
    "pkg; extra == 'test'",
    "pkg (>=1.0)",
    "pkg>=1.0.*",
    "pkg~=1",
    "pkg===1.0abc",
    "-pkg",
    "bad (>=",
    "pkg[",
    "pkg; os_name == 'nt' and",
    "Pkg_Name.x>1",
    "pkg !=1.0.*",
    "pkg ; platform_release >= '5'",
    "pkg<=1.0a1;python_full_version=='3.11.0'",
    "pkg ==1.0 ; ",
};

// Lines packaging reads and the requirement parser refuses on purpose: a ","
// after the last clause, and "===" with nothing after it.
const std::vector<std::string> kRefusedHere = {"pkg>=1.0,", "bad ==="};

const std::vector<std::string> kExtras = {"Fancy_Extra", "a.b-c__d", "TEST", "x--y",
                                          "İstanbul",    "ß",        "a..b", "_x_"};

TEST(DifferentialIndex, MatchesPythonPackaging) {
  std::vector<std::string> lines = kRequirements;
  lines.insert(lines.end(), kRefusedHere.begin(), kRefusedHere.end());
  nlohmann::json question = {{"keys", kKeyGroups}, {"requirements", lines}, {"extras", kExtras}};
  const std::vector<std::string> args = {ZELV_MODULE_SOURCE_DIR "/differential.py"};
  auto answer = pypkg::difftest::RunPython(args, question.dump());
  ASSERT_OK(answer);
  const nlohmann::json expected = nlohmann::json::parse(*answer);

  for (std::size_t g = 0; g < kKeyGroups.size(); ++g) {
    const auto [classes, unparseable] = DedupeEqualityClasses(kKeyGroups[g]);
    std::vector<std::vector<std::string>> got;
    for (const EqualityClass& c : classes) got.push_back({c.Key, c.Version.String()});
    EXPECT_EQ(nlohmann::json(got), expected["keys"][g]["classes"]) << "group " << g;
    EXPECT_EQ(nlohmann::json(unparseable), expected["keys"][g]["unparseable"]) << "group " << g;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool parses = ParseRecord({.RequiresDist = {lines[i]}}).has_value();
    const bool differs = i >= kRequirements.size();
    EXPECT_EQ(parses != expected["requirements"][i].get<bool>(), differs) << lines[i];
  }
  auto meta = ParseRecord({.ProvidesExtra = kExtras});
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(nlohmann::json(meta->ProvidesExtra), expected["extras"]);
}

}  // namespace
}  // namespace pyresolver::index
