/*
 * Checks SanitizeCranVersion against a table of inputs, printing the input beside any mismatch.
 */
#include "rsf/types/sanitize.hpp"

#include <gtest/gtest.h>

namespace rsftypes {
namespace {

TEST(SanitizeCranVersion, KeepsDigitsAndSingleDots) {
  struct Case {
    std::string_view version;
    std::string_view want;
  };
  for (const Case& c :
       {Case{"1.2-3", "1.2.3"}, Case{"0.9-10.1", "0.9.10.1"}, Case{"0.9-12", "0.9.12"},
        Case{"1.2-3a", "1.2.3"}, Case{"2.0a", "2.0"}, Case{"1..2", "1.2"}, Case{"1.-2", "1.2"},
        Case{"abc", ""}, Case{"", ""}, Case{"...", ""}, Case{"v1.0", "1.0"}, Case{"-1-", "1"},
        Case{"1\u00e92", "1.2"}, Case{"4.3.2", "4.3.2"}, Case{"1 . 2", "1.2"}}) {
    EXPECT_EQ(SanitizeCranVersion(c.version), c.want) << c.version;
  }
}

}  // namespace
}  // namespace rsftypes
