#pragma once

#include <cstddef>
#include <thread>
#include <vector>

// Work spread over the processors while a graph is built.
namespace graph {

// The number of workers for `items` pieces of work: `threads` (0: one per
// processor), at most one per item and at least one.
std::size_t WorkerCount(int threads, std::size_t items);

// Runs work(w) for w in [0, workers), each on a thread of its own (the caller's
// for a single worker), and returns when all have finished.
template <class Work>
void RunWorkers(std::size_t workers, Work&& work) {
  if (workers <= 1) {
    work(std::size_t{0});
    return;
  }
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) threads.emplace_back([&work, w] { work(w); });
}

}  // namespace graph
