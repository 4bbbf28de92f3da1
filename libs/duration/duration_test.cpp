/*
 * Table-driven tests for Parse and Format. Each row runs through the function under test, and the
 * input text is streamed into the failure message so a failing row names itself.
 */
#include "duration/duration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace duration {
namespace {

using namespace std::chrono_literals;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::HasSubstr;

// The last two rows pin both ends of the range: 2^63 - 1 as a positive value and 2^63 as the
// magnitude of the negative minimum.
TEST(ParseTest, ReadsTheNotation) {
  const struct {
    std::string_view text;
    std::chrono::nanoseconds want;
  } cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"300ms", 300ms},
      {"1h30m", 90min},
      {"-2.5h", -150min},
      {"+5s", 5s},
      {"1.5us", 1500ns},
      {"1.5\u00b5s", 1500ns},
      {".5s", 500ms},
      {"1.s", 1s},
      {"2h45m30.5s", 2h + 45min + 30s + 500ms},
      {"1.0000000000000000000001s", 1s},  // fraction digits beyond what fits are dropped
      {"9223372036854775807ns", std::chrono::nanoseconds::max()},
      {"-9223372036854775808ns", std::chrono::nanoseconds::min()},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Parse(c.text), IsOkAndHolds(c.want)) << c.text;
  }
}

// Only substrings are matched. The overflow rows check just the message prefix, since the quoted
// text follows it, and the "1d12h" row shows that the first unknown unit is the one reported.
TEST(ParseTest, NamesTheFault) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"abc", "time: invalid duration \"abc\""},
      {".s", "time: invalid duration \".s\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1h2", "time: missing unit in duration \"1h2\""},
      {"30D", "time: unknown unit \"D\" in duration \"30D\""},
      {"1d12h", "time: unknown unit \"d\" in duration \"1d12h\""},
      {"9223372036854775808ns", "time: invalid duration"},
      {"3000000h", "time: invalid duration"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Parse(c.text), IsErrorWith(HasSubstr(c.want))) << c.text;
  }
}

// The minimum row goes through the unsigned negation in Format, whose magnitude has no positive
// int64 counterpart. The -90s row shows minutes written without hours.
TEST(FormatTest, WritesHoursMinutesAndSeconds) {
  const struct {
    std::chrono::nanoseconds value;
    std::string_view want;
  } cases[] = {
      {0ns, "0s"},       {72h, "72h0m0s"},     {1min, "1m0s"},          {100ms, "100ms"},
      {1500ns, "1.5\u00b5s"}, {20ns, "20ns"}, {-90s, "-1m30s"},         {1500ms, "1.5s"},
      {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.value), c.want);
  }
}

}  // namespace
}  // namespace duration
