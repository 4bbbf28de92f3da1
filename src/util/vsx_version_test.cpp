#include "util/vsx_version.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace util {
namespace {

using ::testing::ElementsAre;

VSXTime at(std::int64_t micros) {
  return VSXTime(std::chrono::microseconds(micros));
}

int sign(int value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

TEST(CompareVSXVersions, Table) {
  struct Case {
    std::string_view a;
    std::int64_t a_time;
    std::string_view b;
    std::int64_t b_time;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {"1.0.0", 0, "1.0.0-beta.2", 9, 1},  // semantic precedence beats time
           {"1.0.0-beta.10", 0, "1.0.0-beta.2", 0, 1},
           {"1.0.0-rc.1", 0, "1.0.0-beta", 0, 1},
           {"1.0.0+build.2", 0, "1.0.0+build.1", 0, 1},  // build ignored: the bytes decide
           {"1.0", 0, "1.0.0", 0, -1},                   // equal as semantic versions: the bytes
           {"1.0", 5, "1.0.0", 4, 1},                    // ... after the timestamps
           {"1", 0, "1.0.0", 0, -1},
           {"1.2.3.4", 0, "1.2.3", 9, 1},  // one semantic: the dotted comparison decides
           {"1.2.3", 9, "1.2.3.4", 0, -1},
           {"1.2.10.0", 0, "1.2.9", 0, 1},
           {"99999999999999999999", 0, "a b", 9, 1},  // dotted tie (both unset): semantic is newer
           {"a b", 9, "99999999999999999999", 0, -1},
           {"V1.2.3", 0, "1.2.4", 0, -1},   // V1.2.3 is not semantic: dotted
           {"V1.2.3", 0, "v1.2.3", 0, -1},  // neither semantic, equal numbers: the dotted text order
           {"v1.2.3", 0, "1.2.2", 0, 1},
           {"2024.01.05", 1, "2024.01.05", 2, -1},  // identical texts: the timestamps
           {"2024.1.5", 0, "2024.01.05", 0, 1},     // not semantic (leading zero): dotted, then text
           {"a b", 1, "c d", 1, -1},                // neither parses: the bytes
           {"1.2.3", 7, "1.2.3", 7, 0},
       }) {
    EXPECT_EQ(sign(CompareVSXVersions(c.a, at(c.a_time), c.b, at(c.b_time))), c.want) << c.a << " vs " << c.b;
  }
}

TEST(IsVSXPreRelease, Table) {
  struct Case {
    std::string_view version;
    bool flag;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"2.0.0", true, true},  // the publisher's flag wins
           {"2.0.0", false, false},
           {"2.0.0+build.5", false, false},
           {"2.0.0-next.3", false, true},
           {"V1.2-x", false, true},  // not semantic: the V goes, 1.2 stands before the "-"
           {"vV1.2-x", false, true},
           {"1.2.3.4-beta", false, true},
           {"2024.1-rc1", false, true},
           {"1.2.3.4", false, false},
           {"abc-1", false, false},
           {"-1", false, false},
           {"1.2.3.4+x-y", false, false},  // the "-" stands after the "+"
           {"", false, false},
       }) {
    EXPECT_EQ(IsVSXPreRelease(c.version, c.flag), c.want) << c.version << " " << c.flag;
  }
}

struct Item {
  std::string version;
  std::int64_t time = 0;
  bool pre_release = false;
  int id = 0;
};

VSXVersionEntry entryOf(const Item& item) {
  return {item.version, at(item.time), item.pre_release};
}

std::vector<std::string> versions(const std::vector<Item>& items) {
  std::vector<std::string> texts;
  for (const Item& item : items) texts.push_back(item.version);
  return texts;
}

int latest(const std::vector<Item>& items) {
  return LatestVSXIndex(static_cast<int>(items.size()),
                        [&](int i) { return entryOf(items[static_cast<std::size_t>(i)]); });
}

TEST(LatestVSXIndex, PrefersStableVersions) {
  EXPECT_EQ(latest({}), -1);
  // A newer pre-release, by text, flag or time, never beats a stable version.
  EXPECT_EQ(latest({{"1.0.0", 1}, {"2.0.0-rc.1", 9}, {"3.0.0", 9, true}, {"0.9.0", 2}}), 0);
  // Only pre-releases: the newest of them.
  EXPECT_EQ(latest({{"2.0.0-rc.1", 9}, {"2.0.0-rc.2", 1}, {"1.0.0", 5, true}}), 1);
  // Equal semantic versions: the later timestamp.
  EXPECT_EQ(latest({{"1.0.0", 5}, {"1.0", 6}}), 1);
}

TEST(SortVSXVersionsDesc, NewestFirstWithTiesInListedOrder) {
  std::vector<Item> items = {{"1.0.0", 1, false, 0}, {"1.0.0-beta.2", 1, false, 1},
                             {"1.0.0", 1, false, 2}, {"1.0.0-beta.10", 1, false, 3},
                             {"1.0", 1, false, 4},   {"1.0.0", 0, false, 5}};
  SortVSXVersionsDesc(std::span(items), entryOf);
  std::vector<int> ids;
  for (const Item& item : items) ids.push_back(item.id);
  // 1.0.0 at time 1 twice (listed order kept), then 1.0 (same version, shorter
  // text), then 1.0.0 at time 0 (earlier), then the pre-releases.
  EXPECT_THAT(ids, ElementsAre(0, 2, 4, 5, 3, 1));
}

// 1.0.0-alpha.9 > 1.0.0.0.5 (dotted), 1.0.0.0.5 > 1.0.0 (dotted), but
// 1.0.0 > 1.0.0-alpha.9 (semantic): no order holds all three. The byte-order
// pass fixes the list the merges see, so every listed order gives one outcome.
TEST(SortVSXVersionsDesc, CyclicMixedListHasOneDocumentedOutcome) {
  std::vector<Item> items = {{"1.0.0-alpha.9"}, {"1.0.0.0.5"}, {"1.0.0"}};
  std::ranges::sort(items, {}, &Item::version);
  do {
    std::vector<Item> sorted = items;
    SortVSXVersionsDesc(std::span(sorted), entryOf);
    EXPECT_THAT(versions(sorted), ElementsAre("1.0.0.0.5", "1.0.0", "1.0.0-alpha.9"));
  } while (std::ranges::next_permutation(items, {}, &Item::version).found);
}

// Random mixed lists: the outcome is a permutation that does not depend on the
// listed order, and over semantic texts alone (a consistent order) it is sorted.
TEST(SortVSXVersionsDesc, RandomMixedListsAreSafeAndDeterministic) {
  static constexpr std::string_view kTexts[] = {
      "1.0.0", "1.0",     "1",         "1.0.0-rc.1", "1.0.0-alpha.9", "2.1.3",  "2.1.3+b", "10.0.0-x.1",
      "0.0.1", "1.0.0.0", "1.0.0.0.5", "1.2.3.4",    "2024.01.05",    "v1.0.0", "V2",      "abc",
      "a b",   "1.0.0-",  "",          "3.0-rc1"};
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    const bool semantic_only = round % 3 == 0;
    std::vector<Item> items(std::uniform_int_distribution<std::size_t>(0, 40)(random));
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, semantic_only ? 8 : 19)(random);
      items[i] = {std::string(kTexts[pick]), std::uniform_int_distribution<std::int64_t>(0, 3)(random), false,
                  static_cast<int>(i)};
    }
    std::vector<Item> sorted = items;
    SortVSXVersionsDesc(std::span(sorted), entryOf);
    std::vector<Item> shuffled = items;
    std::ranges::shuffle(shuffled, random);
    SortVSXVersionsDesc(std::span(shuffled), entryOf);

    std::vector<int> ids;
    for (const Item& item : sorted) ids.push_back(item.id);
    std::ranges::sort(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<int>(i));
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      ASSERT_EQ(sorted[i].version, shuffled[i].version);
      ASSERT_EQ(sorted[i].time, shuffled[i].time);
    }
    if (semantic_only) {
      for (std::size_t i = 1; i < sorted.size(); ++i) {
        ASSERT_GE(CompareVSXVersions(sorted[i - 1].version, at(sorted[i - 1].time), sorted[i].version,
                                     at(sorted[i].time)),
                  0);
      }
    }
  }
}

}  // namespace
}  // namespace util
