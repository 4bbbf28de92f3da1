#include "gcfgenv/schema.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/test_record.hpp"

namespace gcfgenv {
namespace {

using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;

TEST(IntegerTest, NotationsFollowTheModes) {
  const IntModes kAll = kDecimal | kHexadecimal | kOctal;
  const struct {
    std::string_view text;
    IntModes modes;
    std::int64_t want;
  } cases[] = {
      {"42", kDecimal, 42},
      {"-42", kDecimal, -42},
      {"1F", kHexadecimal, 31},
      {"0x1F", kHexadecimal, 31},
      {"0x1F", kDecimal | kHexadecimal, 31},
      {"-0x10", kDecimal | kHexadecimal, -16},
      {"010", kDecimal | kHexadecimal, 10},
      {"17", kOctal, 15},
      {"010", kDecimal | kOctal, 8},
      {"10", kDecimal | kOctal, 10},
      {"012", kHexadecimal | kOctal, 10},
      {"0x12", kHexadecimal | kOctal, 18},
      {"010", kAll, 8},
      {"0o17", kAll, 15},
      {"0b101", kAll, 5},
      {"0X_1f", kAll, 31},
      {"1_000", kAll, 1000},
      {"-9223372036854775808", kAll, std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(detail::parseSigned(c.text, c.modes, 64, "int64"), IsOkAndHolds(c.want))
        << c.text << " modes " << int{c.modes};
  }
}

TEST(IntegerTest, FailuresNameTextTypeAndCause) {
  const IntModes kDefault = kDecimal | kHexadecimal;
  const struct {
    std::string_view text;
    IntModes modes;
    int bits;
    std::string_view want;
  } cases[] = {
      {"12abc", kDefault, 64, R"(failed to parse "12abc" as int64: extra characters "abc")"},
      {"0x1F", kDecimal, 64, R"(failed to parse "0x1F" as int64: extra characters "x1F")"},
      {"abc", kDefault, 64, R"(failed to parse "abc" as int64: invalid syntax)"},
      {"0x", kDefault, 64, R"(failed to parse "0x" as int64: invalid syntax)"},
      {"1__0", kDecimal | kHexadecimal | kOctal, 64, "invalid syntax"},
      {"1_", kDecimal | kHexadecimal | kOctal, 64, "invalid syntax"},
      {"9223372036854775808", kDefault, 64, R"(failed to parse "9223372036854775808" as int64: value out of range)"},
      {"128", kDefault, 8, "value out of range"},
      {"12", kHexadecimal | kOctal, 64, "ambiguous integer value; must include '0' prefix"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(detail::parseSigned(c.text, c.modes, c.bits, "int64"), IsErrorWith(HasSubstr(c.want))) << c.text;
  }
  EXPECT_THAT(detail::parseUnsigned("255", kDefault, 8, "uint8"), IsOkAndHolds(255u));
  EXPECT_THAT(detail::parseUnsigned("256", kDefault, 8, "uint8"), IsErrorWith(HasSubstr("value out of range")));
  EXPECT_THAT(detail::parseUnsigned("-1", kDefault, 8, "uint8"), IsErrorWith(HasSubstr("invalid syntax")));
}

TEST(ValueOpsTest, OverridesReadByTheTypeOfTheSetting) {
  testing::ServerConfig server;
  const auto env = [](auto& field, std::string_view text, IntModes modes = 0) {
    return OpsFor<std::remove_cvref_t<decltype(field)>>().read_env(&field, text, modes);
  };
  ASSERT_OK(env(server.Enabled, " Yes"));
  EXPECT_TRUE(server.Enabled);
  ASSERT_OK(env(server.Enabled, "O FF"));
  EXPECT_FALSE(server.Enabled);
  EXPECT_THAT(env(server.Enabled, "Maybe"), IsErrorWith(Eq("failed to parse bool `maybe`")));
  ASSERT_OK(env(server.Count, " 0x1F\n"));
  EXPECT_EQ(server.Count, 31);
  ASSERT_OK(env(server.Verbosity, "010"));
  EXPECT_EQ(server.Verbosity, testing::Level{8});
  ASSERT_OK(env(server.Ratio, "+2.5e1"));
  EXPECT_EQ(server.Ratio, 25.0);
  EXPECT_THAT(env(server.Ratio, "1.5x"), IsErrorWith(Eq(R"(failed to parse "1.5x" as float64: extra characters "x")")));
  ASSERT_OK(env(server.Shared, "false"));
  EXPECT_THAT(server.Shared, Eq(std::optional<bool>(false)));
  ASSERT_OK(env(server.Temperature, "21C"));
  EXPECT_THAT(env(server.Temperature, "warm"), IsErrorWith(HasSubstr("not a temperature")));
  EXPECT_EQ(server.Temperature.degrees, 21);
}

TEST(ValueOpsTest, ListOverridesAppendEveryCommaPartOrNothing) {
  testing::ServerConfig server;
  server.CustomHeaders = {"x", "y", "z"};
  const ValueOps& list = OpsFor<std::vector<std::string>>();
  ASSERT_OK(list.read_env(&server.CustomHeaders, "a,b", 0));
  EXPECT_THAT(server.CustomHeaders, ElementsAre("x", "y", "z", "a", "b"));
  ASSERT_OK(list.read_env(&server.CustomHeaders, "", 0));
  EXPECT_THAT(server.CustomHeaders, ElementsAre("x", "y", "z", "a", "b", ""));

  // A list that reads its own text checks every part with a fresh value first.
  const ValueOps& tags = OpsFor<testing::Tags>();
  EXPECT_THAT(tags.read_env(&server.Labels, "one,bad", 0), IsErrorWith(Eq("bad tag")));
  EXPECT_THAT(server.Labels, ElementsAre());
  ASSERT_OK(tags.read_env(&server.Labels, "one,two", 0));
  EXPECT_THAT(server.Labels, ElementsAre("one", "two"));
  // A file line goes to the list's own reader.
  ASSERT_OK(tags.read_ini(&server.Labels, "a,b", 0));
  EXPECT_THAT(server.Labels, ElementsAre("one", "two", "a,b"));
}

TEST(ValueOpsTest, ShowsValuesForListings) {
  testing::ServerConfig server;
  server.DataDir = "/var/lib/x";
  server.CustomHeaders = {"A: b", "C"};
  server.Temperature.degrees = 3;
  EXPECT_EQ(OpsFor<std::string>().show(&server.DataDir), "\"/var/lib/x\"");
  EXPECT_EQ(OpsFor<std::vector<std::string>>().show(&server.CustomHeaders), R"(["A: b", "C"])");
  EXPECT_EQ(OpsFor<std::optional<bool>>().show(&server.Shared), "unset");
  EXPECT_EQ(OpsFor<testing::Celsius>().show(&server.Temperature), "\"3C\"");
  EXPECT_EQ(OpsFor<double>().show(&server.Ratio), "0");
}

}  // namespace
}  // namespace gcfgenv
