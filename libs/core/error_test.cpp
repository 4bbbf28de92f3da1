#include "core/error.hpp"

#include <gtest/gtest.h>

namespace core {
namespace {

const Error& sentinel() {
  static const Error err("not found (404)");
  return err;
}

TEST(Error, WrapKeepsCauseTestable) {
  const Error wrapped = wrapf(sentinel(), "{} when getting {}", sentinel(), "http://x/a");
  EXPECT_EQ(wrapped.message(), "not found (404) when getting http://x/a");
  EXPECT_TRUE(is(wrapped, sentinel()));
  EXPECT_TRUE(is(wrapf(wrapped, "outer: {}", wrapped), sentinel()));
  EXPECT_FALSE(is(Error("not found (404)"), sentinel())) << "identity, not text, decides";
}

TEST(Error, JoinListsOnePerLineAndFindsMembers) {
  EXPECT_FALSE(join({}).has_value());
  const auto joined = join({Error("a failed"), wrapf(sentinel(), "b: {}", sentinel())});
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->message(), "a failed\nb: not found (404)");
  EXPECT_TRUE(is(*joined, sentinel()));
}

TEST(Error, FailBuildsUnexpected) {
  const Result<int> result = fail("bad {}", 7);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "bad 7");
  EXPECT_EQ(fmt::format("[{}]", result.error()), "[bad 7]");
}

}  // namespace
}  // namespace core
