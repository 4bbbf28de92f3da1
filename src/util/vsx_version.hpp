#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The order of editor-extension versions, whatever form their authors chose:
// semantic versions (1.4.2, 2.0.0-next.3), longer dotted forms (1.2.3.4),
// dates or odd texts.
namespace util {

// When a version was published, to the microsecond.
using VSXTime = std::chrono::sys_time<std::chrono::microseconds>;

// One version as the order sees it. The text is viewed, not owned: it must stay
// valid while an operation below uses the entry.
struct VSXVersionEntry {
  std::string_view version;
  VSXTime timestamp{};
  bool pre_release = false;  // the publisher's own marking
};

// Below 0 when a orders below b, 0 when equal, above 0 when above. A text is
// semantic when "v" followed by it is a semantic version (so one that already
// begins with v or V never is). Two semantic versions compare by precedence;
// otherwise both are compared as plain dotted versions (a text that does not
// parse counts as unset), and on a tie there the semantic one is newer. What is
// still tied goes to the timestamps, then to the bytes of the texts.
int CompareVSXVersions(std::string_view a, VSXTime a_time, std::string_view b, VSXTime b_time);

// True when the publisher marked it, or the text is a semantic version with a
// pre-release part, or, for other texts, when after its leading v and V
// characters and before any "+" it holds a "-" preceded by nothing but digits
// and dots (1.2.3.4-beta, 2024.1-rc1; not abc-1, -1 or 1.2.3.4).
bool IsVSXPreRelease(std::string_view version, bool pre_release);

// The positions of `entries`, newest first: stably ascending by text bytes
// (equal texts by timestamp), then stably descending by CompareVSXVersions.
// That order is inconsistent over lists that mix semantic and other texts;
// the merge sort stays safe on it, and the outcome is the one its merges give.
std::vector<std::size_t> OrderVSXVersionsDesc(std::span<const VSXVersionEntry> entries);

// The position of the newest stable entry, or of the newest pre-release when no
// entry is stable; -1 when there are none.
int LatestVSXEntry(std::span<const VSXVersionEntry> entries);

// Sorts `items` newest first; entry_of(const T&) -> VSXVersionEntry. Items with
// identical text and timestamp keep their order.
template <class T, class EntryOf>
void SortVSXVersionsDesc(std::span<T> items, EntryOf&& entry_of) {
  std::vector<VSXVersionEntry> entries;
  entries.reserve(items.size());
  for (const T& item : items) {
    entries.push_back(entry_of(item));
  }
  const std::vector<std::size_t> order = OrderVSXVersionsDesc(entries);
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const std::size_t position : order) {
    sorted.push_back(std::move(items[position]));
  }
  std::ranges::move(sorted, items.begin());
}

// The index of the newest of the entries 0..n-1 (LatestVSXEntry); entry_of(int)
// -> VSXVersionEntry.
template <class EntryOf>
int LatestVSXIndex(int n, EntryOf&& entry_of) {
  std::vector<VSXVersionEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    entries.push_back(entry_of(i));
  }
  return LatestVSXEntry(entries);
}

}  // namespace util
