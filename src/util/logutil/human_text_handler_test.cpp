#include "util/logutil/human_text_handler.hpp"

#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

#include "util/logutil/levels.hpp"

namespace logutil {
namespace {

// 2 March 2026 14:03:09 local time.
slog::TimePoint march2() {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 2;
  local.tm_hour = 14;
  local.tm_min = 3;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(250);
}

class HumanTextHandlerTest : public ::testing::Test {
 protected:
  std::shared_ptr<const slog::Handler> handlerAt(slog::Level minimum) {
    return std::make_shared<HumanTextHandler>([minimum] { return minimum; }, out_);
  }

  std::string handle(const slog::Handler& handler, slog::Level level, std::vector<slog::Attr> attrs = {},
                     std::optional<std::source_location> source = std::nullopt) {
    const slog::Record record{
        .time = march2(), .message = "started", .level = level, .source = source, .attrs = std::move(attrs)};
    EXPECT_TRUE(handler.Handle(slog::Context(), record).has_value());
    std::string line = out_->str();
    out_->str("");
    return line;
  }

  std::shared_ptr<std::ostringstream> out_ = std::make_shared<std::ostringstream>();
};

TEST_F(HumanTextHandlerTest, WritesTimeLabelMessageAndATrailingBlank) {
  const auto handler = handlerAt(slog::Level::kInfo);
  EXPECT_EQ(handle(*handler, slog::Level::kInfo), "2026/03/02 14:03:09 INFO started \n");
  EXPECT_EQ(handle(*handler, LevelTrace), "2026/03/02 14:03:09 TRACE started \n");
  EXPECT_EQ(handle(*handler, slog::Level{-6}), "2026/03/02 14:03:09 DEBUG-2 started \n");
  EXPECT_EQ(handle(*handler, slog::Level{10}), "2026/03/02 14:03:09 ERROR+2 started \n");
  EXPECT_EQ(handle(*handler, LevelFatal), "2026/03/02 14:03:09 FATAL started \n");
}

TEST_F(HumanTextHandlerTest, ShowsTheSourceOnlyAtDebugOrLower) {
  const std::source_location here = std::source_location::current();
  const std::string source = fmt::format("source=human_text_handler_test.cpp:{}", here.line());
  EXPECT_EQ(handle(*handlerAt(slog::Level::kDebug), slog::Level::kInfo, {}, here),
            fmt::format("2026/03/02 14:03:09 INFO {} started \n", source));
  EXPECT_EQ(handle(*handlerAt(LevelTrace), slog::Level::kInfo, {}, here),
            fmt::format("2026/03/02 14:03:09 INFO {} started \n", source));
  EXPECT_EQ(handle(*handlerAt(slog::Level::kInfo), slog::Level::kInfo, {}, here),
            "2026/03/02 14:03:09 INFO started \n");
  EXPECT_EQ(handle(*handlerAt(slog::Level::kDebug), slog::Level::kInfo),
            "2026/03/02 14:03:09 INFO started \n");
}

TEST_F(HumanTextHandlerTest, FormatsAttributesAndGroups) {
  const auto handler = handlerAt(slog::Level::kInfo);
  EXPECT_EQ(
      handle(*handler, slog::Level::kInfo,
             {slog::Attr{}, slog::Group("empty"), slog::Group("req", "id", 5, slog::Group("user", "id", 7)),
              slog::Any("", 0), slog::Any("q", "a \"b\"")}),
      "2026/03/02 14:03:09 INFO started req.id: \"5\" req.user.id: \"7\" : \"0\" q: \"a \"b\"\"\n");

  const auto derived = handler->WithAttrs({slog::Any("svc", "dl")})->WithGroup("db");
  EXPECT_EQ(handle(*derived->WithAttrs({slog::Any("pool", 2)}), slog::Level::kInfo, {slog::Any("host", "x")}),
            "2026/03/02 14:03:09 INFO started svc: \"dl\" db.pool: \"2\" db.host: \"x\"\n");
  EXPECT_EQ(handle(*handler, slog::Level::kInfo), "2026/03/02 14:03:09 INFO started \n")
      << "the parent keeps its attributes";
  EXPECT_EQ(handler->WithAttrs({}), handler);
  EXPECT_EQ(handler->WithGroup(""), handler);
}

TEST_F(HumanTextHandlerTest, EnabledAsksTheLevelSourceEachTime) {
  auto minimum = std::make_shared<slog::Level>(slog::Level::kInfo);
  const auto handler = std::make_shared<HumanTextHandler>([minimum] { return *minimum; }, out_);
  EXPECT_FALSE(handler->Enabled(slog::Context(), slog::Level::kDebug));
  *minimum = LevelTrace;
  EXPECT_TRUE(handler->Enabled(slog::Context(), slog::Level::kDebug));
}

TEST_F(HumanTextHandlerTest, ReturnsWriteFailures) {
  const auto handler = handlerAt(slog::Level::kInfo);
  out_->setstate(std::ios::badbit);
  const slog::Record record{
      .time = march2(), .message = "m", .level = slog::Level::kInfo, .source = {}, .attrs = {}};
  EXPECT_FALSE(handler->Handle(slog::Context(), record).has_value());
}

}  // namespace
}  // namespace logutil
