#include "slog/value.hpp"

#include <ctime>

#include <gtest/gtest.h>

#include "slog/context.hpp"
#include "slog/level.hpp"
#include "slog/record.hpp"

namespace slog {
namespace {

using namespace std::chrono_literals;

TEST(Value, KindsFollowTheCppType) {
  EXPECT_EQ(AnyValue("x").kind(), Kind::kString);
  EXPECT_EQ(AnyValue(std::string("x")).kind(), Kind::kString);
  EXPECT_EQ(AnyValue(-3).kind(), Kind::kInt64);
  EXPECT_EQ(AnyValue(3u).kind(), Kind::kUint64);
  EXPECT_EQ(AnyValue(1.5).kind(), Kind::kFloat64);
  EXPECT_EQ(AnyValue(true).kind(), Kind::kBool);
  EXPECT_EQ(AnyValue(5ms).kind(), Kind::kDuration);
  EXPECT_EQ(AnyValue(TimePoint{}).kind(), Kind::kTime);
  EXPECT_EQ(AnyValue(std::vector<Attr>{}).kind(), Kind::kGroup);
  EXPECT_EQ(AnyValue(Level::kWarn).kind(), Kind::kAny);
  EXPECT_EQ(Value().kind(), Kind::kAny);
  EXPECT_EQ(KindName(Kind::kLogValuer), "LogValuer");
}

TEST(Value, DefaultTextForms) {
  EXPECT_EQ(AnyValue("a b").text(), "a b");
  EXPECT_EQ(AnyValue(-3).text(), "-3");
  EXPECT_EQ(AnyValue(std::uint64_t{18446744073709551615u}).text(), "18446744073709551615");
  EXPECT_EQ(AnyValue(0.1).text(), "0.1");
  EXPECT_EQ(AnyValue(false).text(), "false");
  EXPECT_EQ(AnyValue(Level::kWarn).text(), "WARN");
  EXPECT_EQ(Value().text(), "<nil>");
  EXPECT_EQ(Group("g", "a", 1, "b", "x").value.text(), "[a=1 b=x]");

  const std::pair<std::chrono::nanoseconds, std::string_view> durations[] = {
      {0ns, "0s"},
      {20ns, "20ns"},
      {1500ns, "1.5µs"},
      {250ms, "250ms"},
      {1500ms, "1.5s"},
      {60s, "1m0s"},
      {3723500ms, "1h2m3.5s"},
      {-90s, "-1m30s"},
      {100s, "1m40s"},
      {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& [duration, text] : durations) {
    EXPECT_EQ(AnyValue(duration).text(), text) << duration.count();
  }

  std::tm local{};
  local.tm_year = 126;
  local.tm_mon = 2;
  local.tm_mday = 2;
  local.tm_hour = 14;
  local.tm_min = 3;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  const TimePoint time = std::chrono::system_clock::from_time_t(std::mktime(&local)) + 500ms;
  EXPECT_TRUE(AnyValue(time).text().starts_with("2026-03-02T14:03:09.5")) << AnyValue(time).text();
}

TEST(Value, ResolveComputesLogValuers) {
  struct Secret : LogValuer {
    Value LogValue() const override { return AnyValue("***"); }
  };
  struct Endless : LogValuer {
    Value LogValue() const override { return LogValuerValue(std::make_shared<Endless>()); }
  };
  const Value secret = LogValuerValue(std::make_shared<Secret>());
  EXPECT_EQ(secret.kind(), Kind::kLogValuer);
  EXPECT_EQ(secret.Resolve().kind(), Kind::kString);
  EXPECT_EQ(secret.Resolve().text(), "***");
  EXPECT_EQ(AnyValue(7).Resolve().text(), "7");
  EXPECT_EQ(LogValuerValue(std::make_shared<Endless>()).Resolve().kind(), Kind::kString) << "a cycle ends";
}

TEST(Value, AnyKeepsItsObject) {
  const Value level = AnyValue(Level::kError);
  ASSERT_NE(level.any_as<Level>(), nullptr);
  EXPECT_EQ(*level.any_as<Level>(), Level::kError);
  EXPECT_EQ(level.any_as<int>(), nullptr);
  EXPECT_EQ(AnyValue("verbose").any_as<Level>(), nullptr);
}

TEST(Record, AddTakesAttributesAndKeyValuePairs) {
  Record record;
  record.Add("a", 1, Any("b", "x"), Group("g", "d", true, Group("h")));
  ASSERT_EQ(record.attrs.size(), 3u);
  EXPECT_EQ(record.attrs[0].key, "a");
  EXPECT_EQ(record.attrs[0].value.kind(), Kind::kInt64);
  EXPECT_EQ(record.attrs[1].value.text(), "x");
  EXPECT_EQ(record.attrs[2].key, "g");
  EXPECT_EQ(record.attrs[2].value.text(), "[d=true h=[]]");
  EXPECT_TRUE(Attr{}.IsEmpty());
  EXPECT_FALSE(Any("", 0).IsEmpty()) << "only the zero value counts as empty";
}

TEST(Context, KeysMatchByTypeAndValue) {
  struct Key {
    std::string name;
    bool operator==(const Key&) const = default;
  };
  const Context ctx = Context().WithValue(Key{"a"}, 1).WithValue(std::string("a"), 2).WithValue(Key{"a"}, 3);
  ASSERT_NE(ctx.Find(Key{"a"}), nullptr);
  EXPECT_EQ(std::any_cast<int>(*ctx.Find(Key{"a"})), 3) << "the innermost value wins";
  EXPECT_EQ(std::any_cast<int>(*ctx.Find(std::string("a"))), 2);
  EXPECT_EQ(ctx.Find(Key{"b"}), nullptr);
  EXPECT_EQ(Context().Find(Key{"a"}), nullptr);
}

}  // namespace
}  // namespace slog
