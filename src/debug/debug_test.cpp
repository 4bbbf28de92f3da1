/*
 * Checks that InitRuntime starts one thread per requested task and that these threads end after
 * Stop. Also checks that ThreadCount and FullStack see those threads.
 */
#include "debug/debug.hpp"

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace debug {
namespace {

TEST(InitRuntime, StartsNothingWhenNothingIsAsked) {
  util::Stopper stopper;
  EXPECT_TRUE(InitRuntime(false, false, 0, stopper).empty());
  stopper.Stop();
}

TEST(InitRuntime, TasksStopWithTheStopper) {
  util::Stopper stopper;
  std::vector<std::jthread> tasks = InitRuntime(true, true, 5, stopper);
  EXPECT_EQ(tasks.size(), 2u);
  stopper.Stop();  // returns only once both acknowledged
  for (std::jthread& task : tasks) {
    task.join();
  }
}

TEST(ThreadCount, CountsTheProcesssThreads) {
  const std::size_t before = ThreadCount();
  EXPECT_GE(before, 1u);
  util::Stopper stopper;
  std::vector<std::jthread> tasks = InitRuntime(true, false, 0, stopper);
  // The monitor is the one extra thread; the jthreads join when they go out of scope after Stop.
  EXPECT_EQ(ThreadCount(), before + 1);
  stopper.Stop();
}

TEST(FullStack, ListsThreadsWithTheCurrentBacktrace) {
  util::Stopper stopper;
  std::vector<std::jthread> tasks = InitRuntime(true, false, 0, stopper);
  const std::string stack = FullStack();
  const std::size_t running = ThreadCount();
  stopper.Stop();
  EXPECT_NE(stack.find(fmt::format("thread {} [", gettid())), std::string::npos) << stack;
  EXPECT_NE(stack.find("(current):\n  "), std::string::npos) << stack;
  std::size_t threads = 0;
  // The first heading starts the text and each later heading follows a newline, so the count
  // matches one heading per thread.
  for (std::size_t at = stack.find("thread "); at != std::string::npos;
       at = stack.find("\nthread ", at + 1)) {
    ++threads;
  }
  EXPECT_EQ(threads, running) << stack;
}

}  // namespace
}  // namespace debug
