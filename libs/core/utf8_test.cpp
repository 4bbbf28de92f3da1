#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(Utf8, DecodeRejectsIllFormedByteByByte) {
  const struct {
    std::string_view in;
    bool valid;
    int size;
  } cases[] = {
      {"a", true, 1},
      {"\xc3\xa9", true, 2},
      {"\xe2\x82\xac", true, 3},
      {"\xf0\x9f\x98\x80", true, 4},
      {"\xc0\xaf", false, 1},          // overlong
      {"\xed\xa0\x80", false, 1},      // surrogate
      {"\xf4\x90\x80\x80", false, 1},  // beyond U+10FFFF
      {"\xe2\x82", false, 1},          // truncated
      {"\x80", false, 1},
  };
  for (const auto& c : cases) {
    const Rune rune = decode_rune(c.in);
    EXPECT_EQ(rune.valid, c.valid) << ::testing::PrintToString(c.in);
    EXPECT_EQ(rune.size, c.size) << ::testing::PrintToString(c.in);
  }
}

TEST(Utf8, LastRuneAndRoundTrip) {
  EXPECT_EQ(decode_last_rune("x\xe2\x82\xac").value, U'\u20ac');
  EXPECT_FALSE(decode_last_rune("x\x82\xac").valid);
  std::string out;
  for (char32_t r : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) {
    append_utf8(out, r);
  }
  EXPECT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_TRUE(valid_utf8(out));
  EXPECT_FALSE(valid_utf8("a\xff"));
}

}  // namespace
}  // namespace core
