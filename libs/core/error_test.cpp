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

TEST(Error, DetailIsFoundByTypeThroughWrappingAndJoining) {
  struct Proof {
    int steps;
  };
  const Error proven = Error::withDetail("no way", std::make_shared<const Proof>(Proof{3}));
  const Error outer = wrapf(proven, "outer: {}", proven);
  const auto joined = join({Error("other"), outer});
  ASSERT_TRUE(joined.has_value());
  for (const Error& err : {proven, outer, *joined}) {
    const Proof* proof = as<Proof>(err);
    ASSERT_NE(proof, nullptr) << err.message();
    EXPECT_EQ(proof->steps, 3);
  }
  EXPECT_EQ(as<Proof>(Error("no way")), nullptr);
  EXPECT_EQ(as<int>(proven), nullptr) << "the type, not the presence of a detail, decides";
}

TEST(Error, DetailWithCauseKeepsBothReachable) {
  struct Explanation {
    std::string text;
  };
  const Error explained =
      Error::withDetail("told", std::make_shared<const Explanation>(Explanation{"why"}), sentinel());
  EXPECT_EQ(explained.message(), "told");
  ASSERT_NE(as<Explanation>(explained), nullptr);
  EXPECT_EQ(as<Explanation>(explained)->text, "why");
  EXPECT_TRUE(is(explained, sentinel()));
  ASSERT_NE(explained.cause(), nullptr);
  EXPECT_TRUE(explained.cause()->same(sentinel()));
}

TEST(Error, InFileNamesEachFileOnceThroughAnyLayers) {
  const Error named = InFile("/d/a.rsf", wrapf(sentinel(), "record at offset 8: {}", sentinel()));
  EXPECT_EQ(named.message(), "/d/a.rsf: record at offset 8: not found (404)");
  EXPECT_TRUE(is(named, sentinel()));
  const Error layered = wrapf(named, "reading schema: {}", named);
  EXPECT_EQ(InFile("/d/a.rsf", layered).message(),
            "reading schema: /d/a.rsf: record at offset 8: not found (404)");
  const auto joined = join({Error("other"), layered});
  EXPECT_TRUE(InFile("/d/a.rsf", *joined).same(*joined));
  EXPECT_EQ(InFile("/d/b.rsf", layered).message(),
            "/d/b.rsf: reading schema: /d/a.rsf: record at offset 8: not found (404)")
      << "another file is named again";
  EXPECT_FALSE(NamesFile(layered, "/d/a.rs")) << "the whole name, not a prefix, decides";
  EXPECT_TRUE(InFile("", named).same(named));
  EXPECT_FALSE(NamesFile(Error("/d/a.rsf: text alone"), "/d/a.rsf")) << "only InFile names a file";
}

TEST(Error, FailBuildsUnexpected) {
  const Result<int> result = fail("bad {}", 7);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "bad 7");
  EXPECT_EQ(fmt::format("[{}]", result.error()), "[bad 7]");
}

}  // namespace
}  // namespace core
