/*
 * Shows the progress of a download batch. progressBar loops on the signal's ticks and prints a
 * "Completed" line in verbose mode, or feeds the counts to a TerminalBar when neither verbose nor
 * quiet. After the loop it writes a final state and answers the signal. On a terminal, TerminalBar
 * owns a thread that redraws every 200 ms. That thread, SetCurrent and Finish all share mutex_, so
 * counters never change halfway through a draw. Finish draws the last line once and joins the
 * thread; Render is a pure function of its arguments.
 */
#include "cmd/zelv-offline-downloader/getshared/progress_bar.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include <fmt/format.h>

namespace cmd {
namespace {

constexpr std::chrono::milliseconds kRedraw{200};
// Used when output is not a terminal or its width cannot be read.
constexpr int kDefaultWidth = 100;

int terminalWidth(int fd) {
  winsize size{};
  // A reported width of 0 means unknown and also falls back to the default.
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefaultWidth;
}

}  // namespace

void progressBar(getter::Command& command, getter::Downloader& downloader, getter::ProgressSignal& signal,
                 bool verbose, bool quiet) {
  const auto completedLine = [&] {
    command.Println(fmt::format("Completed {}/{}", downloader.Complete(), downloader.Total()));
  };
  std::unique_ptr<TerminalBar> bar;
  // Verbose mode prints lines instead of a bar, and quiet mode shows neither.
  if (!verbose && !quiet) {
    bar = std::make_unique<TerminalBar>(std::cerr, ::isatty(STDERR_FILENO) == 1, downloader.Total());
  }
  // A failed file is finished but not fetched. The final state counts from the
  // total: a batch checked against sidecars restarts the counters for the files
  // it fetches again.
  while (signal.WaitTick()) {
    if (verbose) {
      completedLine();
    } else if (bar) {
      const int64_t failed = downloader.Failed();
      // Clamped at 0 because the failed count can exceed the complete count after the counters
      // restart.
      bar->SetCurrent(std::max<int64_t>(downloader.Complete() - failed, 0), failed);
    }
  }
  if (verbose) {
    completedLine();
  } else if (bar) {
    const int64_t failed = downloader.Failed();
    bar->SetCurrent(std::max<int64_t>(downloader.Total() - failed, 0), failed);
    bar->Finish();
  }
  // The signal is answered only after the final line is written.
  signal.Answer();
}

TerminalBar::TerminalBar(std::ostream& out, bool is_terminal, int64_t total)
    : out_(out),
      is_terminal_(is_terminal),
      total_(total),
      width_(is_terminal ? terminalWidth(STDERR_FILENO) : kDefaultWidth) {
  // Off a terminal there is no redraw thread, so only the final line is written.
  if (is_terminal_) {
    redraw_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // The predicate ends the loop once finished_ is set; otherwise it wakes every 200 ms and
      // draws while holding the lock.
      while (!stop_.wait_for(lock, kRedraw, [this] { return finished_; })) {
        draw(false);
      }
    });
  }
}

TerminalBar::~TerminalBar() {
  // Finish returns early once finished_ is set, so calling it again here is harmless and joins the
  // thread if the caller never did.
  Finish();
}

void TerminalBar::SetCurrent(int64_t current, int64_t failed) {
  const std::lock_guard lock(mutex_);
  current_ = current;
  failed_ = failed;
}

void TerminalBar::Finish() {
  {
    const std::lock_guard lock(mutex_);
    if (finished_) {
      return;
    }
    finished_ = true;
    draw(true);
  }
  // The notify and join happen after the lock is released; joining while holding it would block
  // the redraw thread from waking.
  stop_.notify_all();
  if (redraw_.joinable()) {
    redraw_.join();
  }
}

// The caller must hold mutex_, because this reads the counters.
void TerminalBar::draw(bool final) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const std::string line = Render(current_, total_, failed_, seconds, width_);
  if (is_terminal_) {
    // The carriage return makes each redraw overwrite the same line.
    out_ << '\r' << line;
  } else {
    out_ << line;
  }
  if (final) {
    out_ << '\n';
  }
  out_.flush();
}

std::string TerminalBar::Render(int64_t current, int64_t total, int64_t failed, double seconds, int width) {
  const std::string counters = fmt::format("{} / {}", current, total);
  const double fraction =
      total > 0 ? std::clamp(static_cast<double>(current) / static_cast<double>(total), 0.0, 1.0) : 0.0;
  const std::string percent = fmt::format("{:.02f}%", fraction * 100);
  const std::string rate =
      current > 0 && seconds > 0 ? fmt::format("{:.2f} p/s", current / seconds) : "? p/s";
  const std::string failures = failed > 0 ? fmt::format(" ({} failed)", failed) : "";
  // Counters, bar, percentage and rate with a blank between each.
  const int inner = std::max<int>(
      0, width - static_cast<int>(counters.size() + percent.size() + rate.size() + failures.size()) - 5);
  // In that example filled = 36, so the bar is 36 dashes, a '>' and 35 underscores, 72 characters
  // in all.
  const int filled = static_cast<int>(fraction * inner);
  std::string bar;
  // At 100% the bar is all dashes with no arrow, and an inner width of 0 gives an empty bar.
  if (filled >= inner) {
    bar.assign(static_cast<size_t>(inner), '-');
  } else if (inner > 0) {
    bar.assign(static_cast<size_t>(filled), '-');
    bar += '>';
    bar.append(static_cast<size_t>(inner - filled - 1), '_');
  }
  return fmt::format("{} [{}] {} {}{}", counters, bar, percent, rate, failures);
}

}  // namespace cmd
