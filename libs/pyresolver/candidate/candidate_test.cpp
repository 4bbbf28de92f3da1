#include "pyresolver/candidate/candidate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace pyresolver::candidate {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)

using ::testing::ElementsAreArray;
namespace version = pypkg::version;

std::vector<version::Version> parse(const std::vector<std::string>& texts) {
  std::vector<version::Version> out;
  for (const std::string& t : texts) {
    auto v = version::Parse(t);
    EXPECT_OK(v);
    out.push_back(*v);
  }
  return out;
}

// Original() tells equal versions apart.
std::vector<std::string> originals(const std::vector<version::Version>& versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.Original());
  return out;
}

// Counts its questions, so that the tests see when a list is sorted.
class CountingNewest final : public Policy {
 public:
  bool Less(std::string_view name, const version::Version& a, const version::Version& b) const override {
    ++calls;
    return Newest().Less(name, a, b);
  }
  mutable int calls = 0;
};

TEST(Rank, OrdersNewestFirst) {
  const struct {
    std::vector<std::string> in;
    std::vector<std::string> out;
    int max_calls;
  } cases[] = {
      {{"3", "2", "1"}, {"3", "2", "1"}, 2},
      {{"1", "2", "3"}, {"3", "2", "1"}, 2},
      {{"2", "1.0", "3", "1.0.0", "1"}, {"3", "2", "1.0", "1.0.0", "1"}, 100},
      {{"1.0", "1.0.0"}, {"1.0", "1.0.0"}, 1},
      {{}, {}, 0},
      {{"1"}, {"1"}, 0},
  };
  for (const auto& c : cases) {
    const std::vector<version::Version> in = parse(c.in);
    CountingNewest policy;
    EXPECT_THAT(originals(Rank("p", in, &policy)), ElementsAreArray(c.out)) << ::testing::PrintToString(c.in);
    EXPECT_LE(policy.calls, c.max_calls);
    EXPECT_THAT(originals(Rank("p", in, nullptr)), ElementsAreArray(c.out));
  }
}

TEST(Prereleases, AdmissionAndFinalsFirst) {
  std::vector<pypkg::requirement::Requirement> root;
  for (const char* line : {"Wants_Pre>=2.0b1", "plain>=1.0", "excluded!=2.0b1"}) {
    auto r = pypkg::requirement::Parse(line);
    ASSERT_OK(r);
    root.push_back(*r);
  }
  const std::vector<std::string> named = {"Named.Pkg"};
  const PrereleaseSet set = EnabledPrereleases(root, named);
  EXPECT_TRUE(set.Contains("wants-pre"));
  EXPECT_TRUE(set.Contains("named-pkg"));
  EXPECT_FALSE(set.Contains("plain"));
  EXPECT_FALSE(set.Contains("excluded"));

  const std::vector<version::Version> ranked = parse({"3.0a1", "2.0", "2.0rc1", "1.0", "1.0.dev1"});
  EXPECT_THAT(originals(FinalsFirst("plain", ranked, set)),
              ElementsAreArray({"2.0", "1.0", "3.0a1", "2.0rc1", "1.0.dev1"}));
  EXPECT_THAT(originals(FinalsFirst("wants-pre", ranked, set)),
              ElementsAreArray({"3.0a1", "2.0", "2.0rc1", "1.0", "1.0.dev1"}));
}

}  // namespace
}  // namespace pyresolver::candidate
