#include "util/vsx_version.hpp"

#include <numeric>
#include <optional>
#include <string>

#include "semver/semver.hpp"
#include "util/merge_sort.hpp"
#include "util/plain_version.hpp"

namespace util {
namespace {

int sign(int value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// "v" followed by the text: the form in which a text is asked whether it is semantic.
std::string withV(std::string_view text) {
  std::string prefixed;
  prefixed.reserve(text.size() + 1);
  prefixed += 'v';
  prefixed += text;
  return prefixed;
}

// One version prepared for comparison. `semantic` views into a "v"-prefixed
// copy of the text that the caller keeps alive.
struct OrderKey {
  std::string_view text;
  VSXTime time;
  std::optional<semver::Version> semantic;
  Version dotted;
};

OrderKey makeKey(std::string_view text, VSXTime time, const std::string& prefixed) {
  return {.text = text,
          .time = time,
          .semantic = semver::Parse(prefixed),
          .dotted = ParseNewVersion(text).value_or(Version{})};
}

int compareKeys(const OrderKey& a, const OrderKey& b) {
  if (a.semantic && b.semantic) {
    if (const int order = semver::Compare(*a.semantic, *b.semantic); order != 0) {
      return order;
    }
  } else {
    if (const int order = CompareVersions(a.dotted, b.dotted); order != 0) {
      return order;
    }
    if (a.semantic || b.semantic) {
      return a.semantic ? 1 : -1;
    }
  }
  if (a.time != b.time) {
    return a.time < b.time ? -1 : 1;
  }
  return sign(a.text.compare(b.text));
}

}  // namespace

int CompareVSXVersions(std::string_view a, VSXTime a_time, std::string_view b, VSXTime b_time) {
  const std::string a_prefixed = withV(a);
  const std::string b_prefixed = withV(b);
  return compareKeys(makeKey(a, a_time, a_prefixed), makeKey(b, b_time, b_prefixed));
}

bool IsVSXPreRelease(std::string_view version, bool pre_release) {
  if (pre_release) {
    return true;
  }
  if (const auto semantic = semver::Parse(withV(version))) {
    return !semantic->prerelease.empty();
  }
  std::string_view rest = version.substr(std::min(version.find_first_not_of("vV"), version.size()));
  rest = rest.substr(0, rest.find('+'));
  const std::size_t dash = rest.find('-');
  return dash != std::string_view::npos && dash > 0 &&
         rest.substr(0, dash).find_first_not_of("0123456789.") == std::string_view::npos;
}

std::vector<std::size_t> OrderVSXVersionsDesc(std::span<const VSXVersionEntry> entries) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  StableMergeSort(std::span(order), [&](std::size_t i, std::size_t j) {
    const VSXVersionEntry& a = entries[i];
    const VSXVersionEntry& b = entries[j];
    return a.version < b.version || (a.version == b.version && a.timestamp < b.timestamp);
  });

  // The prefixed texts are all made before any key views into them.
  std::vector<std::string> prefixed;
  prefixed.reserve(entries.size());
  for (const VSXVersionEntry& entry : entries) {
    prefixed.push_back(withV(entry.version));
  }
  std::vector<OrderKey> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys.push_back(makeKey(entries[i].version, entries[i].timestamp, prefixed[i]));
  }
  StableMergeSort(std::span(order),
                  [&](std::size_t i, std::size_t j) { return compareKeys(keys[i], keys[j]) > 0; });
  return order;
}

int LatestVSXEntry(std::span<const VSXVersionEntry> entries) {
  std::vector<int> stable;
  std::vector<int> pre_releases;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    (IsVSXPreRelease(entries[i].version, entries[i].pre_release) ? pre_releases : stable)
        .push_back(static_cast<int>(i));
  }
  const std::vector<int>& chosen = stable.empty() ? pre_releases : stable;
  if (chosen.empty()) {
    return -1;
  }
  std::vector<VSXVersionEntry> candidates;
  candidates.reserve(chosen.size());
  for (const int position : chosen) {
    candidates.push_back(entries[static_cast<std::size_t>(position)]);
  }
  return chosen[OrderVSXVersionsDesc(candidates).front()];
}

}  // namespace util
