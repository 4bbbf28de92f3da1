#pragma once

#include <chrono>
#include <utility>

#include "slog/context.hpp"
#include "slog/logger.hpp"
#include "slog/record.hpp"
#include "util/logutil/levels.hpp"

namespace logutil {

namespace detail {
[[noreturn]] void handleFatal(const slog::Context& ctx, const slog::Record& record);
}  // namespace detail

// Hands a FATAL record straight to the default logger's handler, whatever its
// minimum level, and ends the process with status 1 without running clean-up.
// The arguments are attributes, or keys each followed by its value.
template <class... Args>
[[noreturn]] void LogFatal(const slog::Context& ctx, slog::Message message, Args&&... args) {
  slog::Record record{.time = std::chrono::system_clock::now(),
                      .message = std::string(message.text),
                      .level = LevelFatal,
                      .source = message.where,
                      .attrs = {}};
  record.Add(std::forward<Args>(args)...);
  detail::handleFatal(ctx, record);
}

}  // namespace logutil
