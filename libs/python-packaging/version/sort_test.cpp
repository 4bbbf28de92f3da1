#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "python-packaging/version/version.hpp"

namespace pypkg::version {
namespace {

// Random version texts from small pools, so that duplicates, equal spellings
// (1.0, 1, 1.0.0, v1.0) and equal keys across the fast-key limits are common.
// Unless `ordinary_only`, some have an epoch, a local label, more than six
// release numbers or a number too wide for the fast key, and a few are the zero
// version (the empty text).
std::vector<std::string> randomTexts(std::size_t n, std::uint64_t seed, bool ordinary_only) {
  std::mt19937_64 random(seed);
  const auto pick = [&](std::initializer_list<const char*> pool) {
    return std::string(pool.begin()[random() % pool.size()]);
  };
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ordinary_only && chance(2)) {
      out.emplace_back();
      continue;
    }
    std::string text = chance(10) ? "v" : "";
    if (!ordinary_only && chance(10)) {
      text += pick({"0!", "1!", "2!"});
    }
    const std::size_t length = 1 + random() % (ordinary_only ? 6 : 8);
    for (std::size_t k = 0; k < length; ++k) {
      if (k > 0) {
        text += '.';
      }
      text += ordinary_only ? pick({"0", "1", "2", "10", "4294967295"})
                            : pick({"0", "1", "2", "10", "4294967295", "4294967296"});
    }
    if (chance(30)) {
      text += pick({"a", "b", "rc", "RC", ".alpha", "c"}) +
              (ordinary_only ? pick({"", "0", "1", "1048575"}) : pick({"", "0", "1", "1048575", "1048576"}));
    }
    if (chance(20)) {
      text += pick({".post", "-", ".rev"}) +
              (ordinary_only ? pick({"0", "1", "16383"}) : pick({"0", "1", "16383", "16384"}));
    }
    if (chance(20)) {
      text += pick({".dev", "-dev"}) +
              (ordinary_only ? pick({"", "1", "33554431"}) : pick({"", "1", "33554431", "33554432"}));
    }
    if (!ordinary_only && chance(10)) {
      text += pick({"+abc", "+abc.1", "+abc.01", "+1", "+1.a", "+ABC"});
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<Version> parseAll(const std::vector<std::string>& texts) {
  std::vector<Version> versions;
  for (const std::string& text : texts) {
    if (text.empty()) {
      versions.emplace_back();
      continue;
    }
    auto v = Parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    versions.push_back(v.value_or(Version()));
  }
  return versions;
}

// Sort must put every version where std::stable_sort by Compare does: the
// original texts tell equal versions apart.
void ExpectSortedLikeStableSort(const std::vector<std::string>& texts) {
  std::vector<Version> want = parseAll(texts);
  std::stable_sort(want.begin(), want.end(),
                   [](const Version& a, const Version& b) { return a.LessThan(b); });
  std::vector<Version> got = parseAll(texts);
  Sort(got);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].Original(), want[i].Original()) << "at " << i << " of " << got.size();
  }
}

TEST(Sort, MatchesStableSortByCompare) {
  for (const std::size_t n : {0, 1, 2, 3, 50, 1000, 20000}) {
    for (const bool ordinary_only : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << " versions, ordinary only: " << ordinary_only);
      ExpectSortedLikeStableSort(randomTexts(n, n + 440, ordinary_only));
    }
  }
}

TEST(Sort, KeepsTheOrderOfEqualVersions) {
  // Every fast key the same (no byte to sort on); then equal versions both with
  // a fast key (1.0, 0!1, 1.0.0.0.0.0.0.0) and without one (1.0+1, 1.0.0+1, 1.0+01).
  ExpectSortedLikeStableSort({"1.0", "1", "v1.0", "1.0.0", "1.0.0.0.0.0.0.0", "01.0"});
  ExpectSortedLikeStableSort({"1.0+1", "1.0.0", "0!1.0", "1.0+01", "1!0", "1.0", "0!1", "1.0.0.0.0.0.0.0",
                              "1.0+1.0", "1.0.0+1", "1"});
}

TEST(Sort, GeneralVersionsOnly) {
  ExpectSortedLikeStableSort({"1!2.0", "1.0+x", "1!1.0", "", "1.2.3.4.5.6.7", "1.0+a", "", "1!1"});
}

}  // namespace
}  // namespace pypkg::version
