#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

namespace token {

// A set of at most `capacity` texts that, when full, makes room by dropping the
// least recently used one; entries never expire otherwise. Safe for concurrent use.
class LruSet {
 public:
  explicit LruSet(std::size_t capacity) : capacity_(capacity) {}

  // Adds the text, or marks it used when present.
  void Add(std::string_view text);

  // Whether the text is held; a hit marks it used.
  bool Contains(std::string_view text);

  std::size_t Size() const;

 private:
  using Entries = std::list<std::string>;  // most recently used first

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  Entries entries_;
  absl::flat_hash_map<std::string, Entries::iterator> index_;
};

inline constexpr std::size_t kCacheSize = 10000;

// The token module's process-wide cache of kCacheSize texts.
LruSet& Cache();

}  // namespace token
