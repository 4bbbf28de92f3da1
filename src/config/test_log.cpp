/*
 * Captures log output for tests: constructing a CapturedLog installs, as the default logger, a
 * handler that turns each record into one line of level, message and " key=value" attributes, and
 * appends it under a mutex. The destructor puts back the logger that was default at construction.
 * lines returns a copy of what has been captured so far.
 */
#include "internal/test_log.hpp"

#include <fmt/format.h>

namespace config::testing {

class CapturedLog::Handler : public slog::Handler {
 public:
  bool Enabled(const slog::Context&, slog::Level) const override { return true; }
  core::Status Handle(const slog::Context&, const slog::Record& record) const override {
    std::string line = fmt::format("{} {}", slog::LevelString(record.level), record.message);
    for (const slog::Attr& attr : record.attrs) {
      line += fmt::format(" {}={}", attr.key, attr.value.text());
    }
    // The lock keeps Handle and lines from touching lines_ at the same time.
    const std::scoped_lock lock(mutex_);
    lines_.push_back(std::move(line));
    return {};
  }
  std::shared_ptr<const slog::Handler> WithAttrs(std::vector<slog::Attr>) const override {
    // Attributes and groups bound on a derived logger are not recorded; the derived logger shares
    // this same handler.
    return shared_from_this();
  }
  std::shared_ptr<const slog::Handler> WithGroup(std::string_view) const override { return shared_from_this(); }

  std::vector<std::string> lines() const {
    const std::scoped_lock lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lines_;
};

CapturedLog::CapturedLog() : handler_(std::make_shared<Handler>()), previous_(slog::Default()) {
  slog::SetDefault(slog::Logger(handler_));
}

CapturedLog::~CapturedLog() { slog::SetDefault(previous_); }

std::vector<std::string> CapturedLog::lines() const { return handler_->lines(); }

}  // namespace config::testing
