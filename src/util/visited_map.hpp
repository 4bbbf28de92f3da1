#pragma once

#include <utility>

#include <absl/container/flat_hash_set.h>

namespace util {

// A set of visited keys for graph walks. Not safe for concurrent use.
template <class Key>
class VisitedMap {
 public:
  // Whether the key was visited before; either way it is visited afterwards.
  bool Has(Key key) { return !visited_.insert(std::move(key)).second; }

 private:
  absl::flat_hash_set<Key> visited_;
};

}  // namespace util
