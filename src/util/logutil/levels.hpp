#pragma once

#include <map>
#include <string>
#include <vector>

#include "slog/level.hpp"
#include "slog/value.hpp"

namespace logutil {

// Levels of this program beyond the structured logger's four.
inline constexpr slog::Level LevelTrace{-8};
inline constexpr slog::Level LevelFatal{12};

// The labels of this program's own levels: TRACE and FATAL.
const std::map<slog::Level, std::string>& LevelNames();

// The label of a level: its row in LevelNames, else its standard name.
std::string LevelLabel(slog::Level level);

// For the attribute-replacement option of key=value and JSON handlers: an
// attribute "level" holding a level gets the level's label as text, so TRACE
// and FATAL print by name. Everything else, at any group depth, is returned
// unchanged.
slog::Attr ReplaceLevelAttr(const std::vector<std::string>& groups, slog::Attr attr);

}  // namespace logutil
