#pragma once

#include <functional>
#include <string>

#include <fmt/format.h>

namespace slog {

// A signed severity. The named levels lie 4 apart so that others fit between.
enum class Level : int { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

// A source of the current minimum level, asked on every use.
using Leveler = std::function<Level()>;

// "DEBUG", "INFO", "WARN" or "ERROR", or the nearest of these at or below the
// level followed by the signed difference ("INFO+1", "ERROR+4"); levels below
// INFO count from DEBUG ("DEBUG-4").
std::string LevelString(Level level);

}  // namespace slog

template <>
struct fmt::formatter<slog::Level> : fmt::formatter<std::string> {
  auto format(slog::Level level, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(slog::LevelString(level), ctx);
  }
};
