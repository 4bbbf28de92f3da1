#include "util/logutil/fatal.hpp"

#include <iostream>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "util/logutil/human_text_handler.hpp"

namespace logutil {
namespace {

TEST(LogFatalDeathTest, WritesTheRecordAndExitsWithStatusOne) {
  // The default handler names level 12 by its standard name.
  EXPECT_EXIT(LogFatal(slog::Context(), "Could not open executable directory", "error",
                       core::Error("readlink /proc/self/exe: no such file")),
              ::testing::ExitedWithCode(1),
              "^[0-9/]+ [0-9:]+ ERROR\\+4 Could not open executable directory "
              "error=\"readlink /proc/self/exe: no such file\"\n$");
}

TEST(LogFatalDeathTest, SkipsTheEnabledTest) {
  EXPECT_EXIT(
      {
        const std::shared_ptr<std::ostream> err(&std::cerr, [](std::ostream*) {});
        slog::SetDefault(
            slog::Logger(std::make_shared<HumanTextHandler>([] { return slog::Level{100}; }, err)));
        LogFatal(slog::Context(), "bye", "n", 1);
      },
      ::testing::ExitedWithCode(1), " FATAL bye n: \"1\"\n$");
}

}  // namespace
}  // namespace logutil
