#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "util/processors.hpp"

namespace util {

// Calls work(i) for every i below `count`, each once, on at most one thread per
// usable processor, the calling thread among them, and returns once every call
// has returned (every thread joined). Calls for different i run at the same
// time: what they share must allow that.
template <class Work>
void ForEachConcurrently(std::size_t count, const Work& work) {
  std::atomic<std::size_t> next = 0;
  const auto take = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  const std::size_t threads = std::min(count, UsableProcessors());
  std::vector<std::jthread> helpers;
  helpers.reserve(threads > 0 ? threads - 1 : 0);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(take);
  take();
}

}  // namespace util
