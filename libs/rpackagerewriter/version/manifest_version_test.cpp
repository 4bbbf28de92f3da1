#include "rpackagerewriter/version/manifest_version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace version {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Eq;

ManifestVersion parse(std::string_view text) {
  auto parsed = ParseNewManifestVersion(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(ManifestVersion{});
}

TEST(ManifestVersionTest, ParsesNumbersBetweenSeparators) {
  const struct {
    std::string_view text;
    std::vector<std::int64_t> parts;
  } cases[] = {
      {"v4/12.3", {4, 12, 3}}, {"v4//12", {4, 12}}, {"rc", {0}}, {"/4.1/", {4, 1}}, {"v5/rc1.x", {5, 1, 0}},
  };
  for (const auto& c : cases) {
    const ManifestVersion v = parse(c.text);
    EXPECT_THAT(v.Parts, ElementsAreArray(c.parts)) << c.text;
    EXPECT_TRUE(v.Set);
  }
  const ManifestVersion v = parse("v4/12.3");
  EXPECT_EQ(v.Schema, 4);
  EXPECT_EQ(v.Major, 12);
  EXPECT_EQ(v.Minor, 3);
  EXPECT_FALSE(parse("").Set);

  EXPECT_THAT(ParseNewManifestVersion("4 .1"), IsErrorWith(Eq("Unable to parse version that contains whitespace: '4 .1'")));
  EXPECT_THAT(ParseNewManifestVersion("v4/12345678901234567890"),
              IsErrorWith(Eq("Unable to parse version: 'v4/12345678901234567890'")));
}

TEST(ManifestVersionTest, ComparesNumericallyAndOnlyWithinTheSameSetFlag) {
  EXPECT_TRUE(parse("v4/12.3").LessThan(parse("v4/12.10")));
  EXPECT_TRUE(parse("v4/12.10").GreaterThan(parse("v4/12.3")));
  EXPECT_TRUE(parse("4.1").LessThan(parse("4.1.0")));
  EXPECT_TRUE(parse("4.1.0").GreaterThan(parse("4.1")));

  const ManifestVersion a = parse("4.1"), b = parse("4.01");
  EXPECT_FALSE(a.Equals(b));
  EXPECT_FALSE(a.LessThan(b) || a.GreaterThan(b));
  EXPECT_TRUE(a.LessThanOrEqual(b) && b.LessThanOrEqual(a));

  EXPECT_TRUE(parse("v4/11.9").LessThanMajor(parse("v4/12.0")));
  EXPECT_TRUE(parse("v3/99").LessThanMajor(parse("v4/1")));
  EXPECT_TRUE(parse("v4/12.0").EqualsMajor(parse("4.12.7")));

  const ManifestVersion unset, set = parse("v4");
  for (const auto& [x, y] : {std::pair{unset, set}, std::pair{set, unset}}) {
    EXPECT_FALSE(x.GreaterThan(y) || x.LessThan(y) || x.LessThanOrEqual(y) || x.Equals(y) || x.EqualsMajor(y) ||
                 x.LessThanMajor(y));
  }
  EXPECT_TRUE(unset.LessThanOrEqual(ManifestVersion{}));
  EXPECT_TRUE(unset.Equals(ManifestVersion{}));
}

TEST(ManifestVersionTest, TravelsInJSONAsItsText) {
  EXPECT_EQ(parse("v4/12.3").MarshalJSON(), R"("v4/12.3")");
  EXPECT_EQ(ManifestVersion{}.MarshalJSON(), "null");

  ManifestVersion v = parse("v4/1");
  ASSERT_OK(v.UnmarshalJSON("null"));
  EXPECT_FALSE(v.Set);
  EXPECT_EQ(v.Raw, "");
  ASSERT_OK(v.UnmarshalJSON(R"("")"));
  EXPECT_TRUE(v.Set);
  EXPECT_THAT(v.Parts, ElementsAre());
  ASSERT_OK(v.UnmarshalJSON(R"("v5/3.2")"));
  EXPECT_THAT(v.Parts, ElementsAre(5, 3, 2));
  EXPECT_FALSE(v.UnmarshalJSON("4").has_value());
  EXPECT_FALSE(v.UnmarshalJSON(R"("4 1")").has_value());
}

}  // namespace
}  // namespace version
