#include "util/join.hpp"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(NotEmptyJoin, SkipsEmptyTexts) {
  EXPECT_EQ(NotEmptyJoin({"a", "", "b"}, "-"), "a-b");
  EXPECT_EQ(NotEmptyJoin({"", "a"}, ", "), "a");
  EXPECT_EQ(NotEmptyJoin({"", ""}, "-"), "");
  EXPECT_EQ(NotEmptyJoin({}, "-"), "");
}

TEST(OxfordCommaJoin, JoinsWithAndAndTheSerialComma) {
  EXPECT_EQ(OxfordCommaJoin({}), "");
  EXPECT_EQ(OxfordCommaJoin({"a"}), "a");
  EXPECT_EQ(OxfordCommaJoin({"a", "b"}), "a and b");
  EXPECT_EQ(OxfordCommaJoin({"a", "b", "c"}), "a, b, and c");
  EXPECT_EQ(OxfordCommaJoin({"a", "b", "c", "d"}), "a, b, c, and d");
}

}  // namespace
}  // namespace util
