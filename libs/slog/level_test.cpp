#include "slog/level.hpp"

#include <gtest/gtest.h>

namespace slog {
namespace {

TEST(LevelString, NamesAndOffsets) {
  const std::pair<int, std::string_view> cases[] = {
      {-8, "DEBUG-4"}, {-6, "DEBUG-2"}, {-4, "DEBUG"}, {-1, "DEBUG+3"}, {0, "INFO"},     {1, "INFO+1"},
      {4, "WARN"},     {7, "WARN+3"},   {8, "ERROR"},  {10, "ERROR+2"}, {12, "ERROR+4"},
  };
  for (const auto& [level, name] : cases) {
    EXPECT_EQ(LevelString(static_cast<Level>(level)), name) << level;
  }
  EXPECT_EQ(fmt::format("{}", Level::kWarn), "WARN");
}

}  // namespace
}  // namespace slog
