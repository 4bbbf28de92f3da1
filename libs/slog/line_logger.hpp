#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "slog/value.hpp"

namespace slog {

// The local date and time as "2026/03/02 14:03:09".
std::string LineTimestamp(TimePoint time);

// A plain logger that writes whole lines, each starting with LineTimestamp and
// a blank, one writer at a time, flushing each line.
class LineLogger {
 public:
  explicit LineLogger(std::ostream& out) : out_(&out) {}

  void SetOutput(std::ostream& out);

  // Writes the text as one line stamped with `time`; a line end is added unless
  // the text ends with one.
  core::Status Output(TimePoint time, std::string_view text);

  // Output stamped with the current time, ignoring write failures.
  void Print(std::string_view text);

 private:
  std::mutex mutex_;
  std::ostream* out_;
};

// The process's standard line logger: standard error until main sends it
// elsewhere.
LineLogger& StandardLineLogger();

}  // namespace slog
