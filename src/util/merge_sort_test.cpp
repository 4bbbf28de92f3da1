/*
 * Compares the merge sort with std::stable_sort on a comparator with many ties, and checks that
 * comparators with no consistent order still only permute the input.
 */
#include "util/merge_sort.hpp"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace util {
namespace {

TEST(StableMergeSort, MatchesStdStableSortOnAStrictWeakOrder) {
  std::mt19937 random(1);
  // Sizes 0 and 1 skip the merge loop; the other sizes include non-powers of two, which leave a
  // short or unpaired run at the end of a pass.
  for (const std::size_t n : {0, 1, 2, 3, 7, 64, 1000}) {
    // The position makes stability visible: equal keys must keep ascending positions, as
    // std::stable_sort leaves them.
    std::vector<std::pair<int, std::size_t>> items;  // (key, position): few keys, many ties
    for (std::size_t i = 0; i < n; ++i) {
      items.emplace_back(std::uniform_int_distribution<int>(0, 9)(random), i);
    }
    auto expected = items;
    const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::ranges::stable_sort(expected, by_key);
    StableMergeSort(std::span(items), by_key);
    EXPECT_EQ(items, expected) << n;
  }
}

// Comparators that are no order at all still leave every item exactly once.
TEST(StableMergeSort, AnyComparatorLeavesAPermutation) {
  std::mt19937 random(2);
  std::vector<int> items(997);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) items[static_cast<std::size_t>(i)] = i;
  const auto coin = [&random](int, int) { return random() % 2 == 0; };
  const auto always = [](int, int) { return true; };
  const auto cycle = [](int a, int b) { return (b - a + 3) % 3 == 1; };  // 0 < 1 < 2 < 0
  for (int round = 0; round < 3; ++round) {
    auto sorted = items;
    switch (round) {
      case 0: StableMergeSort(std::span(sorted), coin); break;
      case 1: StableMergeSort(std::span(sorted), always); break;
      default: StableMergeSort(std::span(sorted), cycle); break;
    }
    // Sorting the result and comparing it with the ascending input shows that each value survived
    // exactly once.
    std::ranges::sort(sorted);
    EXPECT_EQ(sorted, items) << round;
  }
}

}  // namespace
}  // namespace util
