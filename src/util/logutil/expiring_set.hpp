#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include <absl/container/flat_hash_map.h>

namespace logutil {

// A set of at most `capacity` texts, each kept for `ttl` after it was last
// added; when full, adding drops the least recently added. Safe for concurrent
// use.
class ExpiringLruSet {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ExpiringLruSet(std::size_t capacity, std::chrono::nanoseconds ttl,
                 Clock clock = std::chrono::steady_clock::now);

  // Whether the key is held and unexpired; its age and place stay as they are.
  bool Contains(const std::string& key) const;

  // Holds the key from now on for another `ttl`.
  void Add(const std::string& key);

 private:
  struct Entry {
    std::string key;
    std::chrono::steady_clock::time_point expires;
  };
  using Entries = std::list<Entry>;  // most recently added first

  void dropExpired(std::chrono::steady_clock::time_point now);

  const std::size_t capacity_;
  const std::chrono::nanoseconds ttl_;
  const Clock clock_;
  mutable std::mutex mutex_;
  Entries entries_;
  absl::flat_hash_map<std::string, Entries::iterator> index_;
};

}  // namespace logutil
