#include "bytesize/bytesize.hpp"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace bytesize {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsOkAndHolds;

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(ParseTest, ReadsUnitsInAnyCaseAndSpelling) {
  const struct {
    std::string_view text;
    std::uint64_t want;
  } cases[] = {
      {"20MB", 20 * kMiB},       {"20mb", 20 * kMiB},         {"20 MB", 20 * kMiB},
      {"20m", 20 * kMiB},        {"20megabytes", 20 * kMiB},  {"20 MB ", 20 * kMiB},
      {"0", 0},                  {"1000", 1000},              {"7b", 7},
      {"7 Byte", 7},             {"3kilo", 3072},             {"1GB", 1024 * kMiB},
      {"2tb", 2 * 1024 * 1024 * kMiB}, {"15EB", 15ULL << 60}, {"18446744073709551615", ~0ULL},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Parse(c.text), IsOkAndHolds(c.want)) << c.text;
  }
}

TEST(ParseTest, RefusesWithAReason) {
  const struct {
    std::string_view text;
    const core::Error& want;
  } cases[] = {
      {"20Mb", ErrBits},     {"1Kb", ErrBits},         {"1.5GB", ErrSyntax},
      {" 20MB", ErrSyntax},  {"", ErrSyntax},          {"MB", ErrSyntax},
      {"-1", ErrSyntax},     {"20 zettabytes", ErrSyntax},
      {"16EB", ErrRange},    {"18446744073709551616", ErrRange},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Parse(c.text), IsError(c.want)) << c.text;
  }
}

TEST(FormatTest, UsesTheLargestExactUnit) {
  const struct {
    std::uint64_t bytes;
    std::string_view want;
  } cases[] = {
      {0, "0B"},           {671088640, "640MB"}, {1024 * kMiB, "1GB"}, {1536 * 1024, "1536KB"},
      {1000, "1000B"},     {2048, "2KB"},        {1ULL << 60, "1EB"},  {~0ULL, "18446744073709551615B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace bytesize
