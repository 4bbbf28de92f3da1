#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"
#include "pyresolver/pypirsf/dictionaries.hpp"

// The yank history of a PyPI snapshot file: for each project and version, the
// points (snapshot keys, ascending byte-wise) at which its yanked state changed.
namespace pyresolver::pypirsf {

struct YankTransition {
  std::string key;  // the snapshot key from which the state holds
  bool yanked = false;
};

class YankHistory {
 public:
  // Transitions of one project, by version key.
  using Versions = absl::flat_hash_map<std::string, std::vector<YankTransition>>;

  // Yank data was captured for the file.
  bool Captured() const { return captured_; }
  // The state at snapshot `at`: the last transition whose key is not after it;
  // false before the first and for an unknown project or version.
  bool YankedAt(std::string_view name, std::string_view version, std::string_view at) const;
  // The state after the last transition; false when there is none.
  bool YankedLatest(std::string_view name, std::string_view version) const;
  // The project's versions; null when the history does not name it.
  const Versions* Project(std::string_view name) const;

 private:
  friend core::Result<YankHistory> DecodeYankHistory(std::string_view field, const Dict* dict);

  const std::vector<YankTransition>* transitions(std::string_view name, std::string_view version) const;

  absl::flat_hash_map<std::string, Versions> by_pkg_;
  bool captured_ = false;
};

// The `deps` field of the yank-history record: the blob's format byte, then a
// payload of version byte 1, a captured byte and the projects' transitions.
core::Result<YankHistory> DecodeYankHistory(std::string_view field, const Dict* dict);

}  // namespace pyresolver::pypirsf
