#include "slog/line_logger.hpp"

#include <ctime>
#include <iostream>

#include <fmt/format.h>

namespace slog {

std::string LineTimestamp(TimePoint time) {
  const std::time_t clock =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&clock, &local);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void LineLogger::SetOutput(std::ostream& out) {
  const std::scoped_lock lock(mutex_);
  out_ = &out;
}

core::Status LineLogger::Output(TimePoint time, std::string_view text) {
  std::string line = LineTimestamp(time);
  line += ' ';
  line += text;
  if (!line.ends_with('\n')) {
    line += '\n';
  }
  const std::scoped_lock lock(mutex_);
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
  if (!*out_) {
    return core::fail("cannot write a log line");
  }
  return {};
}

void LineLogger::Print(std::string_view text) {
  static_cast<void>(Output(std::chrono::system_clock::now(), text));
}

LineLogger& StandardLineLogger() {
  static LineLogger logger(std::cerr);
  return logger;
}

}  // namespace slog
