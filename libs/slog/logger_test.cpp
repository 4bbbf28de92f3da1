#include "slog/logger.hpp"

#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

#include "slog/default_handler.hpp"
#include "slog/line_logger.hpp"

namespace slog {
namespace {

TimePoint localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

class DefaultHandlerTest : public ::testing::Test {
 protected:
  std::string handle(const Handler& handler, Level level, std::string message, std::vector<Attr> attrs = {}) {
    const Record record{.time = localTime(2026, 3, 2, 14, 3, 9) + std::chrono::milliseconds(750),
                        .message = std::move(message),
                        .level = level,
                        .source = std::nullopt,
                        .attrs = std::move(attrs)};
    EXPECT_TRUE(handler.Handle(Context(), record).has_value());
    std::string line = out_.str();
    out_.str("");
    return line;
  }

  std::ostringstream out_;
  LineLogger lines_{out_};
  std::shared_ptr<const Handler> handler_ = std::make_shared<DefaultHandler>(lines_);
};

TEST_F(DefaultHandlerTest, WritesStampedKeyValueLines) {
  EXPECT_EQ(handle(*handler_, Level::kInfo, "started"), "2026/03/02 14:03:09 INFO started\n");
  EXPECT_EQ(handle(*handler_, Level::kWarn, "disk low", {Any("free", 12), Any("path", "/data x")}),
            "2026/03/02 14:03:09 WARN disk low free=12 path=\"/data x\"\n");
  EXPECT_EQ(handle(*handler_, static_cast<Level>(12), "fatal", {Any("error", "a=b"), Any("", "")}),
            "2026/03/02 14:03:09 ERROR+4 fatal error=\"a=b\" \"\"=\"\"\n");
  EXPECT_EQ(handle(*handler_, Level::kInfo, "m", {Attr{}, Group("empty"), Group("", "in", 1)}),
            "2026/03/02 14:03:09 INFO m in=1\n");
}

TEST_F(DefaultHandlerTest, PrefixesGroupsAndKeepsAddedAttributes) {
  const auto derived = handler_->WithAttrs({Any("svc", "dl")})->WithGroup("req")->WithAttrs({Any("id", 5)});
  EXPECT_EQ(handle(*derived, Level::kInfo, "got", {Group("user", "name", "ann"), Any("ok", true)}),
            "2026/03/02 14:03:09 INFO got svc=dl req.id=5 req.user.name=ann req.ok=true\n");
  EXPECT_EQ(handle(*handler_, Level::kInfo, "plain"), "2026/03/02 14:03:09 INFO plain\n")
      << "the parent is unchanged";
  EXPECT_EQ(handler_->WithAttrs({}), handler_);
  EXPECT_EQ(handler_->WithGroup(""), handler_);
}

TEST_F(DefaultHandlerTest, EnabledFromInfo) {
  EXPECT_FALSE(handler_->Enabled(Context(), Level::kDebug));
  EXPECT_TRUE(handler_->Enabled(Context(), Level::kInfo));
  EXPECT_TRUE(handler_->Enabled(Context(), static_cast<Level>(12)));
}

TEST(Logger, BuildsRecordsWithTheCallSite) {
  struct Capture : Handler {
    bool Enabled(const Context&, Level level) const override { return level >= Level::kInfo; }
    core::Status Handle(const Context&, const Record& record) const override {
      records->push_back(record);
      return {};
    }
    std::shared_ptr<const Handler> WithAttrs(std::vector<Attr>) const override { return shared_from_this(); }
    std::shared_ptr<const Handler> WithGroup(std::string_view) const override { return shared_from_this(); }
    std::shared_ptr<std::vector<Record>> records = std::make_shared<std::vector<Record>>();
  };
  const auto capture = std::make_shared<Capture>();
  const Logger logger(capture);
  logger.Debug("dropped");
  const int line = __LINE__ + 1;
  logger.Info("kept", "n", 1);
  ASSERT_EQ(capture->records->size(), 1u);
  const Record& record = capture->records->front();
  EXPECT_EQ(record.message, "kept");
  EXPECT_EQ(record.level, Level::kInfo);
  ASSERT_TRUE(record.source.has_value());
  EXPECT_EQ(SourceFileBase(*record.source), "logger_test.cpp");
  EXPECT_EQ(record.source->line(), static_cast<unsigned>(line));
  ASSERT_EQ(record.attrs.size(), 1u);
  EXPECT_EQ(record.attrs[0].key, "n");
}

TEST(Logger, DefaultIsReplaceable) {
  std::ostringstream out;
  LineLogger lines(out);
  const Logger previous = Default();
  SetDefault(Logger(std::make_shared<DefaultHandler>(lines)));
  Default().Info("hello", "k", "v");
  Default().Debug("hidden");
  SetDefault(previous);
  EXPECT_TRUE(out.str().ends_with(" INFO hello k=v\n")) << out.str();
  EXPECT_EQ(out.str().find("hidden"), std::string::npos);
}

TEST(LineLogger, StampsEachLineOnce) {
  std::ostringstream out;
  LineLogger lines(out);
  ASSERT_TRUE(lines.Output(localTime(2026, 12, 31, 23, 59, 58), "a\n").has_value());
  ASSERT_TRUE(lines.Output(localTime(2026, 1, 5, 0, 0, 0), "b").has_value());
  EXPECT_EQ(out.str(), "2026/12/31 23:59:58 a\n2026/01/05 00:00:00 b\n");

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  lines.SetOutput(broken);
  EXPECT_FALSE(lines.Output(TimePoint{}, "c").has_value());
}

}  // namespace
}  // namespace slog
