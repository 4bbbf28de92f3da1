#include "base64/base64.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace base64 {
namespace {

using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::Eq;
using ::testing::Not;
using ::testing::HasSubstr;

TEST(Base64Test, RoundTripsAndSkipsLineBreaks) {
  for (const std::string_view bytes :
       {std::string_view(""), std::string_view("f"), std::string_view("fo"), std::string_view("foo"),
        std::string_view("foob"), std::string_view("\0\xff\x10", 3)}) {
    EXPECT_THAT(Decode(Encode(bytes)), IsOkAndHolds(std::string(bytes)));
  }
  EXPECT_EQ(Encode("foob"), "Zm9vYg==");
  EXPECT_THAT(Decode("Zm9v\r\nYg=\n="), IsOkAndHolds(std::string("foob")));
}

TEST(Base64Test, RefusesMalformedTextWithoutQuotingIt) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"Zm9v!mFy", "illegal base64 data at input byte 4"},
      {"Zm9vYg", "illegal base64 data at input byte 6"},   // padding missing
      {"Zm9vYh==", "illegal base64 data at input byte 8"}, // unused bits set
      {"Zm 9v", "illegal base64 data at input byte 2"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Decode(c.text), IsErrorWith(Eq(c.want))) << c.text;
    EXPECT_THAT(Decode(c.text), IsErrorWith(Not(HasSubstr(c.text))));
  }
}

}  // namespace
}  // namespace base64
