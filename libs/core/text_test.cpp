#include "core/text.hpp"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(Quote, Table) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xff" "a\xc3", R"("\xffa\xc3")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.in), c.want) << c.want;
  }
}

TEST(ToLower, SimpleMappingsAndKeptBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Foo_Bar-9.Z", "foo_bar-9.z"},
      {"\u00C4\u03A3\u0130", "\u00E4\u03C3i"},  // simple mappings only: no final sigma, no dot above
      {"\u212A", "k"},                          // the Kelvin sign lowers to ASCII
      {"\u023A", "\u2C65"},                     // and some characters grow a byte
      {"A\xFF\x42\xC3", "a\xFF\x62\xC3"},       // bytes that are not UTF-8 stay
      {"\xED\xA0\x80Q", "\xED\xA0\x80q"},       // so does an encoded surrogate
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(to_lower(in), want) << quote(in);
  }
}

TEST(TrimSpace, UnicodeAndAscii) {
  EXPECT_EQ(trim_space(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(trim_space("\xc2\xa0\xe3\x80\x80x\xe2\x80\xa9"), "x");  // NBSP, ideographic space, PS
  EXPECT_EQ(trim_space("\xc2\x85x\v"), "x");                        // NEL
  EXPECT_EQ(trim_space("  "), "");
  EXPECT_EQ(trim_space("\xff x \xff"), "\xff x \xff");
  EXPECT_EQ(trim_ascii_space("\xc2\xa0x\t"), "\xc2\xa0x");
  EXPECT_EQ(trim_ascii_space(" \f\v "), "");
}

}  // namespace
}  // namespace core
