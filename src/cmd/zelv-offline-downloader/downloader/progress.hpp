#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"

namespace getter {

// The hand-over between a batch and its progress task: the task wakes on every
// tick until the caller signals that the batch is done, then answers.
class ProgressSignal {
 public:
  explicit ProgressSignal(std::chrono::milliseconds tick) : tick_(tick) {}

  // Task side: waits for the next tick; false as soon as done was signalled.
  bool WaitTick();
  // Task side: stops ticking and answers the done signal.
  void Answer();
  // Caller side: signals done and waits for the answer.
  void SignalDone();

 private:
  const std::chrono::milliseconds tick_;
  std::chrono::steady_clock::time_point next_tick_ = std::chrono::steady_clock::now() + tick_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool answered_ = false;
};

// A progress display of one batch: reads the engine's counters on each tick and
// shows the final state once the batch is done.
using ProgressBarFunc = std::function<void(Command& command, Downloader& downloader, ProgressSignal& signal,
                                           bool verbose, bool quiet)>;

// Runs a progress function as its own task beside one batch.
class ProgressTask {
 public:
  static constexpr std::chrono::milliseconds kTick{2000};

  ProgressTask(const ProgressBarFunc& progress, Command& command, Downloader& downloader, bool verbose,
               bool quiet, std::chrono::milliseconds tick = kTick);
  ProgressTask(const ProgressTask&) = delete;
  ProgressTask& operator=(const ProgressTask&) = delete;
  // Finishes the task if Finish() was not called.
  ~ProgressTask();

  // Signals done, waits for the task's answer and joins it.
  void Finish();

 private:
  ProgressSignal signal_;
  std::thread task_;
};

}  // namespace getter
