#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>

#include "description/description.hpp"
#include "graph/dependency.hpp"
#include "graph/model.hpp"

namespace graph::internal {

// Texts copied into large blocks that never move, so views of them stay valid
// as long as the arena.
class TextArena {
 public:
  std::string_view Store(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kBlock / 4) {
      auto& block = large_.emplace_back(std::make_unique<char[]>(text.size()));
      std::memcpy(block.get(), text.data(), text.size());
      return {block.get(), text.size()};
    }
    if (blocks_.empty() || used_ + text.size() > kBlock) {
      blocks_.push_back(std::make_unique<char[]>(kBlock));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> large_;
  std::size_t used_ = 0;
};

// What the nodes of a source graph point into.
struct Storage {
  TextArena texts;
  absl::flat_hash_set<std::string_view> interned;  // views of `texts`
  // Keyed by the text each was parsed from (views of `texts`); node maps, so
  // values never move.
  absl::node_hash_map<std::string_view, std::vector<RDependency>> dependency_lists;
  absl::node_hash_map<std::string_view, std::optional<description::Package>> requirements;
  absl::node_hash_map<std::string_view, std::vector<std::string>> licence_types;
  std::deque<std::vector<ArchivedPkgFile>> archived_lists;
  std::vector<PackageId> alternates;  // every primary's alternates, one run each
};

}  // namespace graph::internal
