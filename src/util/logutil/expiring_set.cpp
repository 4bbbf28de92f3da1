#include "util/logutil/expiring_set.hpp"

namespace logutil {

ExpiringLruSet::ExpiringLruSet(std::size_t capacity, std::chrono::nanoseconds ttl, Clock clock)
    : capacity_(capacity), ttl_(ttl), clock_(std::move(clock)) {}

bool ExpiringLruSet::Contains(const std::string& key) const {
  const auto now = clock_();
  const std::scoped_lock lock(mutex_);
  const auto found = index_.find(key);
  return found != index_.end() && found->second->expires > now;
}

void ExpiringLruSet::Add(const std::string& key) {
  const auto now = clock_();
  const std::scoped_lock lock(mutex_);
  if (const auto found = index_.find(key); found != index_.end()) {
    entries_.erase(found->second);
    index_.erase(found);
  }
  dropExpired(now);
  entries_.push_front(Entry{key, now + ttl_});
  index_.emplace(key, entries_.begin());
  while (entries_.size() > capacity_) {
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

// Every key lives equally long, so the least recently added expire first.
void ExpiringLruSet::dropExpired(std::chrono::steady_clock::time_point now) {
  while (!entries_.empty() && entries_.back().expires <= now) {
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

}  // namespace logutil
