#pragma once

#include <concepts>
#include <memory>
#include <source_location>
#include <string_view>
#include <utility>

#include "slog/context.hpp"
#include "slog/handler.hpp"
#include "slog/level.hpp"
#include "slog/record.hpp"

namespace slog {

// A log message together with the location of the logging call.
struct Message {
  template <class Text>
  requires std::convertible_to<const Text&, std::string_view> Message(
      const Text& text, std::source_location where = std::source_location::current())
      : text(text), where(where) {}

  std::string_view text;
  std::source_location where;
};

// The front end of logging: builds records and hands them to its handler. The
// arguments after the message are attributes, or keys each followed by its value.
class Logger {
 public:
  explicit Logger(std::shared_ptr<const Handler> handler) : handler_(std::move(handler)) {}

  const std::shared_ptr<const Handler>& handler() const { return handler_; }

  bool Enabled(const Context& ctx, Level level) const { return handler_->Enabled(ctx, level); }

  template <class... Args>
  void Log(const Context& ctx, Level level, Message message, Args&&... args) const {
    if (!Enabled(ctx, level)) {
      return;
    }
    Record record{.time = std::chrono::system_clock::now(),
                  .message = std::string(message.text),
                  .level = level,
                  .source = message.where,
                  .attrs = {}};
    record.Add(std::forward<Args>(args)...);
    // A log line that cannot be written has nowhere to be reported.
    static_cast<void>(handler_->Handle(ctx, record));
  }

  template <class... Args>
  void Debug(Message message, Args&&... args) const {
    Log(Context(), Level::kDebug, message, std::forward<Args>(args)...);
  }

  template <class... Args>
  void Info(Message message, Args&&... args) const {
    Log(Context(), Level::kInfo, message, std::forward<Args>(args)...);
  }

  template <class... Args>
  void Warn(Message message, Args&&... args) const {
    Log(Context(), Level::kWarn, message, std::forward<Args>(args)...);
  }

  template <class... Args>
  void Error(Message message, Args&&... args) const {
    Log(Context(), Level::kError, message, std::forward<Args>(args)...);
  }

  // A logger whose records all carry the attributes.
  template <class... Args>
  Logger With(Args&&... args) const {
    std::vector<Attr> attrs;
    detail::AppendArgs(attrs, std::forward<Args>(args)...);
    return Logger(handler_->WithAttrs(std::move(attrs)));
  }

  // A logger that puts the keys of all later attributes into the named group.
  Logger WithGroup(std::string_view name) const { return Logger(handler_->WithGroup(name)); }

 private:
  std::shared_ptr<const Handler> handler_;
};

// The process's default logger. Until SetDefault it writes records of level
// INFO and above through the standard line logger.
Logger Default();

void SetDefault(Logger logger);

}  // namespace slog
