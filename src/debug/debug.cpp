/*
 * Linux runtime diagnostics read from /proc/self/task: a thread counter, and a dump that lists
 * every thread but gives a backtrace only for the caller. It also holds the optional background
 * tasks that InitRuntime starts. Each task subscribes to the stopper, loops or waits until told to
 * stop, then acknowledges so that the stopper's Stop can return.
 */
#include "debug/debug.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "slog/line_logger.hpp"

namespace debug {
namespace {

constexpr std::chrono::seconds kMonitorInterval{5};

std::string threadName(const std::filesystem::path& task_dir) {
  std::ifstream comm(task_dir / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The calling thread's frames, one line each; the frame buffer doubles until
// the whole backtrace fits.
std::string currentBacktrace() {
  std::vector<void*> frames(64);
  int count = 0;
  // A result equal to the buffer size may be truncated. The buffer therefore grows, from 64 to 128
  // and so on, until backtrace returns fewer frames than fit.
  while ((count = backtrace(frames.data(), static_cast<int>(frames.size()))) ==
         static_cast<int>(frames.size())) {
    frames.resize(frames.size() * 2);
  }
  const std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.data(), count),
                                                             &std::free);
  std::string text;
  for (int i = 0; i < count; ++i) {
    // When symbol lookup returns null, each frame is printed as its raw address instead.
    text += fmt::format("  {}\n", symbols ? symbols.get()[i] : fmt::format("{}", frames[i]));
  }
  return text;
}

void runTaskCountMonitor(util::StopQueue& stop) {
  // Logs once per interval for as long as no stop has been signalled; the acknowledgement
  // afterwards lets the stopper's Stop return.
  while (!stop.WaitForStopFor(kMonitorInterval)) {
    slog::StandardLineLogger().Print(fmt::format("Running threads: {}", ThreadCount()));
  }
  stop.Acknowledge();
}

}  // namespace

std::vector<std::jthread> InitRuntime(bool monitor, bool dumper, int /*lock_profile_rate*/,
                                      util::Stopper& stopper) {
  std::vector<std::jthread> tasks;
  if (monitor) {
    auto stop = stopper.Subscribe("task-count monitor");
    tasks.push_back(util::GoStarted([stop] { runTaskCountMonitor(*stop); }));
  }
  if (dumper) {
    auto stop = stopper.Subscribe("signal-driven stack dumper");
    tasks.push_back(util::GoStarted([stop] {
      stop->WaitForStop();
      stop->Acknowledge();
    }));
  }
  return tasks;
}

std::string FullStack() {
  const std::string current = std::to_string(gettid());
  std::string text;
  std::error_code ec;
  // Because an error code is passed, an unreadable /proc directory gives empty text instead of
  // throwing. Only the thread whose id equals gettid() gets a backtrace.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string tid = task.path().filename().string();
    text += fmt::format("thread {} [{}]", tid, threadName(task.path()));
    text += tid == current ? fmt::format(" (current):\n{}\n", currentBacktrace()) : "\n\n";
  }
  return text;
}

std::size_t ThreadCount() {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace debug
