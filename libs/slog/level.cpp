#include "slog/level.hpp"

namespace slog {

std::string LevelString(Level level) {
  const auto named = [level](std::string_view name, Level base) {
    const int offset = static_cast<int>(level) - static_cast<int>(base);
    return offset == 0 ? std::string(name) : fmt::format("{}{:+d}", name, offset);
  };
  if (level < Level::kInfo) {
    return named("DEBUG", Level::kDebug);
  }
  if (level < Level::kWarn) {
    return named("INFO", Level::kInfo);
  }
  if (level < Level::kError) {
    return named("WARN", Level::kWarn);
  }
  return named("ERROR", Level::kError);
}

}  // namespace slog
