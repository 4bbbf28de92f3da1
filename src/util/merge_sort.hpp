#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace util {

// Sorts `items` stably by `less` with a bottom-up merge sort. It relies on
// nothing but the answers of `less`: a comparator that is no strict weak order
// (one that is inconsistent over a mixed list) still leaves a permutation of the
// input, after O(n log n) calls, where std::sort and std::stable_sort are
// undefined. Of two items that `less` does not order, the earlier stays first.
template <class T, class Less>
void StableMergeSort(std::span<T> items, Less less) {
  const std::size_t n = items.size();
  std::vector<T> merged;
  merged.reserve(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t low = 0; low < n - width; low += 2 * width) {
      const std::size_t middle = low + width;
      const std::size_t high = std::min(middle + width, n);
      merged.clear();
      std::size_t left = low;
      std::size_t right = middle;
      while (left < middle && right < high) {
        // The right item goes first only when it orders strictly below.
        merged.push_back(std::move(less(items[right], items[left]) ? items[right++] : items[left++]));
      }
      std::move(items.begin() + static_cast<std::ptrdiff_t>(left),
                items.begin() + static_cast<std::ptrdiff_t>(middle), std::back_inserter(merged));
      std::move(items.begin() + static_cast<std::ptrdiff_t>(right),
                items.begin() + static_cast<std::ptrdiff_t>(high), std::back_inserter(merged));
      std::ranges::move(merged, items.begin() + static_cast<std::ptrdiff_t>(low));
    }
  }
}

}  // namespace util
