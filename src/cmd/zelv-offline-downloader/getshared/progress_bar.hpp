#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/progress.hpp"

namespace cmd {

// The progress display of one batch (a getter::ProgressBarFunc): with --verbose
// a "Completed <done>/<total>" line on every tick and once more at the end;
// otherwise, unless --quiet, a terminal bar on standard error.
void progressBar(getter::Command& command, getter::Downloader& downloader, getter::ProgressSignal& signal,
                 bool verbose, bool quiet);

// A progress bar that redraws itself every 200 ms while it runs:
// "<current> / <total> [----->____] 42.00% 12.34 p/s", where current counts the
// files fetched, and " (<n> failed)" after it once some failed. On a terminal
// it redraws one line in place; elsewhere only the final state is written, once.
class TerminalBar {
 public:
  TerminalBar(std::ostream& out, bool is_terminal, int64_t total);
  TerminalBar(const TerminalBar&) = delete;
  TerminalBar& operator=(const TerminalBar&) = delete;
  ~TerminalBar();

  void SetCurrent(int64_t current, int64_t failed = 0);
  // Draws the final state and ends the line.
  void Finish();

  // The bar's text for a line of `width` columns.
  static std::string Render(int64_t current, int64_t total, int64_t failed, double seconds, int width);

 private:
  void draw(bool final);

  std::ostream& out_;
  const bool is_terminal_;
  const int64_t total_;
  const int width_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable stop_;
  int64_t current_ = 0;
  int64_t failed_ = 0;
  bool finished_ = false;
  std::thread redraw_;
};

}  // namespace cmd
