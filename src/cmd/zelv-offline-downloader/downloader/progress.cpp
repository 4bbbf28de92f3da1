/*
 * Implements the hand-over between a batch and its progress thread: the thread sleeps until each
 * tick or until done is set, and the caller sets done, waits for the answer, then joins.
 */
#include "cmd/zelv-offline-downloader/downloader/progress.hpp"

namespace getter {

bool ProgressSignal::WaitTick() {
  std::unique_lock lock(mutex_);
  // On a timeout the next deadline steps on from the last one, not from now, so the ticks do not
  // drift.
  if (!changed_.wait_until(lock, next_tick_, [this] { return done_; })) {
    next_tick_ += tick_;
  }
  return !done_;
}

void ProgressSignal::Answer() {
  const std::lock_guard lock(mutex_);
  answered_ = true;
  changed_.notify_all();
}

void ProgressSignal::SignalDone() {
  std::unique_lock lock(mutex_);
  done_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return answered_; });
}

ProgressTask::ProgressTask(const ProgressBarFunc& progress, Command& command, Downloader& downloader,
                           bool verbose, bool quiet, std::chrono::milliseconds tick)
    : signal_(tick), task_([this, progress, &command, &downloader, verbose, quiet] {
        if (progress) {
          progress(command, downloader, signal_, verbose, quiet);
        }
        signal_.Answer();  // a function that returned without answering must not hang the batch
      }) {}

ProgressTask::~ProgressTask() {
  Finish();
}

void ProgressTask::Finish() {
  // The thread stays joinable only until the first join, so the destructor's call after Finish
  // does nothing.
  if (task_.joinable()) {
    signal_.SignalDone();
    task_.join();
  }
}

}  // namespace getter
