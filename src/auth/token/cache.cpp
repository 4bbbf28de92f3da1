#include "auth/token/cache.hpp"

namespace token {

void LruSet::Add(std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (const auto it = index_.find(std::string(text)); it != index_.end()) {
    entries_.splice(entries_.begin(), entries_, it->second);
    return;
  }
  if (entries_.size() == capacity_) {
    index_.erase(entries_.back());
    entries_.pop_back();
  }
  entries_.emplace_front(text);
  index_.emplace(entries_.front(), entries_.begin());
}

bool LruSet::Contains(std::string_view text) {
  const std::lock_guard lock(mutex_);
  const auto it = index_.find(std::string(text));
  if (it == index_.end()) {
    return false;
  }
  entries_.splice(entries_.begin(), entries_, it->second);
  return true;
}

std::size_t LruSet::Size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

LruSet& Cache() {
  static LruSet cache(kCacheSize);
  return cache;
}

}  // namespace token
