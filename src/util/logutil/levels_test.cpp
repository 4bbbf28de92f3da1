/*
 * Checks the labels of the program's own levels and the logger's offset labels, and that the
 * attribute hook touches only level values under the key "level".
 */
#include "util/logutil/levels.hpp"

#include <gtest/gtest.h>

namespace logutil {
namespace {

TEST(LevelLabel, NamesTraceAndFatalAndOffsetsTheRest) {
  // Only exact matches get a program name: 13 is not in the table, so it prints as ERROR+5, and -9
  // prints as DEBUG-5.
  const std::pair<int, std::string_view> cases[] = {
      {-8, "TRACE"}, {-6, "DEBUG-2"}, {-4, "DEBUG"}, {0, "INFO"},     {1, "INFO+1"},   {4, "WARN"},
      {8, "ERROR"},  {10, "ERROR+2"}, {12, "FATAL"}, {13, "ERROR+5"}, {-9, "DEBUG-5"},
  };
  for (const auto& [level, label] : cases) {
    EXPECT_EQ(LevelLabel(static_cast<slog::Level>(level)), label) << level;
  }
  EXPECT_EQ(LevelNames().size(), 2u);
}

TEST(ReplaceLevelAttr, RenamesOnlyLevelValuesUnderTheKeyLevel) {
  const auto replaced = [](std::vector<std::string> groups, slog::Attr attr) {
    return ReplaceLevelAttr(groups, std::move(attr)).value;
  };
  EXPECT_EQ(replaced({}, slog::Any("level", LevelFatal)).text(), "FATAL");
  EXPECT_EQ(replaced({}, slog::Any("level", LevelFatal)).kind(), slog::Kind::kString);
  EXPECT_EQ(replaced({}, slog::Any("level", LevelTrace)).text(), "TRACE");
  EXPECT_EQ(replaced({}, slog::Any("level", slog::Level{2})).text(), "INFO+2");
  EXPECT_EQ(replaced({"req"}, slog::Any("level", LevelTrace)).text(), "TRACE") << "groups are not looked at";

  // A text value under "level" stays text, unchanged.
  const slog::Value verbose = replaced({}, slog::Any("level", "verbose"));
  EXPECT_EQ(verbose.kind(), slog::Kind::kString);
  EXPECT_EQ(verbose.text(), "verbose");
  // A key other than "level" keeps its level value, still of kind kAny.
  EXPECT_EQ(replaced({}, slog::Any("lvl", LevelFatal)).kind(), slog::Kind::kAny);
}

}  // namespace
}  // namespace logutil
