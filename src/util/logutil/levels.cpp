/*
 * Names this program's two extra levels, falls back to the logger's standard label for any other
 * level, and rewrites "level" attributes to that label for handlers.
 */
#include "util/logutil/levels.hpp"

namespace logutil {

const std::map<slog::Level, std::string>& LevelNames() {
  static const std::map<slog::Level, std::string> kNames = {{LevelTrace, "TRACE"}, {LevelFatal, "FATAL"}};
  return kNames;
}

std::string LevelLabel(slog::Level level) {
  if (const auto row = LevelNames().find(level); row != LevelNames().end()) {
    return row->second;
  }
  return slog::LevelString(level);
}

slog::Attr ReplaceLevelAttr(const std::vector<std::string>& /*groups*/, slog::Attr attr) {
  if (attr.key == "level") {
    // Only a value holding a level is rewritten; a text value such as "verbose" passes through as
    // it is.
    if (const auto* level = attr.value.any_as<slog::Level>()) {
      attr.value = slog::StringValue(LevelLabel(*level));
    }
  }
  return attr;
}

}  // namespace logutil
