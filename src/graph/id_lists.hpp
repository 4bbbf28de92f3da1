#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "graph/model.hpp"

namespace graph {

// A list of values for each node id 1..n, all stored one after another: two
// allocations in place of one per node.
template <class T>
class IdLists {
 public:
  IdLists() = default;

  // Files the values that `split` picks out of the batches' entries
  // (an optional (id, value) pair each) under their ids, batches in order.
  template <class Entry, class Split>
  IdLists(std::size_t ids, const std::vector<std::vector<Entry>>& batches, Split split) : starts_(ids + 2, 0) {
    for (const auto& batch : batches) {
      for (const Entry& entry : batch) {
        if (const auto picked = split(entry)) ++starts_[picked->first + 1];
      }
    }
    for (std::size_t id = 1; id < starts_.size(); ++id) starts_[id] += starts_[id - 1];
    values_.resize(starts_.back());
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    for (const auto& batch : batches) {
      for (const Entry& entry : batch) {
        if (auto picked = split(entry)) values_[next[picked->first]++] = std::move(picked->second);
      }
    }
  }

  // The values of an id; empty for one out of range.
  std::span<const T> Of(PackageId id) const {
    if (id + std::size_t{1} >= starts_.size()) return {};
    return std::span<const T>(values_).subspan(starts_[id], starts_[id + 1] - starts_[id]);
  }

 private:
  std::vector<std::size_t> starts_ = {};  // the values of id i are [starts_[i], starts_[i + 1])
  std::vector<T> values_ = {};
};

}  // namespace graph
