/*
 * Tests the version value through every entry point: lenient parsing, rejection of white space and
 * overflow, in-place reparsing, both comparisons, and the JSON, nlohmann, text and database forms,
 * including what each leaves behind on failure.
 */
#include "util/plain_version.hpp"

#include <gtest/gtest.h>

namespace util {
namespace {

// Records a failure for the case but continues with an unset version, so the remaining checks
// still run.
Version mustParse(std::string_view text) {
  auto version = ParseNewVersion(text);
  EXPECT_TRUE(version.has_value()) << text;
  return version.value_or(Version{});
}

TEST(PlainVersion, ParsesLeniently) {
  struct Case {
    std::string_view text;
    std::vector<std::int64_t> parts;
  };
  // Separators never make fields: "1..2-" gives 1 and 2, and "-" and "." give none, yet all are
  // set. "ver4" keeps only its 4, and "1\v2" joins to 12.
  const Case cases[] = {
      {"4.3.2", {4, 3, 2}},
      {"1.0-3", {1, 0, 3}},
      {"0.9-12", {0, 9, 12}},
      {"1.0rc1", {1, 1}},
      {"2.a", {2, 0}},
      {"ver4", {4}},
      {"1..2-", {1, 2}},
      {"-", {}},
      {".", {}},
      {"007.1", {7, 1}},
      {"1.2.3.4.5", {1, 2, 3, 4, 5}},
      {"1\v2", {12}},  // a vertical tab is not white space here
      {"9223372036854775807", {9223372036854775807}},
  };
  for (const Case& c : cases) {
    const Version v = mustParse(c.text);
    EXPECT_TRUE(v.Set) << c.text;
    EXPECT_EQ(v.Raw, c.text);
    EXPECT_EQ(v.Parts, c.parts) << c.text;
  }
  const Version v = mustParse("1.2.3.4.5");
  // Major through Rev take the first four of the five numbers; the fifth is only in Parts.
  EXPECT_EQ((std::array{v.Major, v.Minor, v.Patch, v.Rev}), (std::array<std::int64_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(mustParse("4.3.2").Rev, 0);
  EXPECT_EQ(mustParse("4.3.2").Short(), "4.3");
}

TEST(PlainVersion, EmptyTextIsUnset) {
  const Version v = mustParse("");
  EXPECT_FALSE(v.Set);
  EXPECT_TRUE(v.Raw.empty());
  EXPECT_TRUE(v.Parts.empty());
}

TEST(PlainVersion, RejectsWhiteSpaceAndHugeNumbers) {
  for (std::string_view text : {"1.0 ", "4.3.2 beta", "1\t2", "\n"}) {
    auto v = ParseNewVersion(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().message(),
              fmt::format("unable to parse version that contains whitespace: '{}'", text));
  }
  // 2^63 exceeds int64, both as a whole version and as a later field.
  for (std::string_view text : {"12345678901234567890", "1.9223372036854775808"}) {
    auto v = ParseNewVersion(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().message(), fmt::format("unable to parse version: '{}'", text));
  }
}

TEST(PlainVersion, ParseInPlaceKeepsFieldsBeyondTheCountAndFailsWithoutChange) {
  Version v = mustParse("1.2.3.4");
  v.Raw = "7";
  ASSERT_TRUE(v.Parse().has_value());
  EXPECT_EQ(v.Parts, std::vector<std::int64_t>{7});
  // Reparsing "7" sets only Major; Minor, Patch and Rev keep the 2, 3 and 4 from before.
  EXPECT_EQ((std::array{v.Major, v.Minor, v.Patch, v.Rev}), (std::array<std::int64_t, 4>{7, 2, 3, 4}));
  v.Raw = "8 9";
  EXPECT_FALSE(v.Parse().has_value());
  // The failed parse of "8 9" left Parts and Major as the previous parse set them.
  EXPECT_EQ(v.Parts, std::vector<std::int64_t>{7});
  EXPECT_EQ(v.Major, 7);
}

TEST(PlainVersion, NewVersionAndEquals) {
  const Version v = NewVersion(4, 3, 0);
  EXPECT_EQ(v.Raw, "4.3.0");
  EXPECT_TRUE(v.Set);
  EXPECT_EQ(v.Parts, (std::vector<std::int64_t>{4, 3, 0}));
  EXPECT_TRUE(v.Equals(mustParse("4.3.0")));
  // Equals compares text, so the numerically equal "1.0" and "1.0.0" differ.
  EXPECT_FALSE(mustParse("1.0").Equals(mustParse("1.0.0")));
  EXPECT_TRUE(Version{}.Equals(mustParse("")));
}

TEST(PlainVersion, CompareVersionsOrdersByNumbersThenText) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "0", -1},
      {"0", "", 1},
      {"1.2", "1.10", -1},
      {"1.0", "1.0.0", -1},
      {"1.0.0.0", "1.0", -1},
      {"1.0", "1.0.0.0", 1},
      {"1.0.0.0.0", "1.0", 1},
      {"01.2", "1.2", -1},
      {"1.2", "1.2", 0},
      {"2025.04.0", "2025.04", 1},
      {"2026.11.1", "2026.11.0", 1},
      {"1.0-3", "1.0.3", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(mustParse(c.a), mustParse(c.b)), c.want) << c.a << " vs " << c.b;
  }
}

TEST(PlainVersion, CompareVersionsNumericIgnoresText) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  // Pairs that differ by text or padding in the ordered comparison compare equal here.
  const Case cases[] = {{"1.0", "1.0.0", 0}, {"1.0.1", "1.0", 1}, {"", "0", -1},        {"", "", 0},
                        {"01.2", "1.2", 0},  {"1.2", "1.10", -1}, {"1.0.0.0", "1.0", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersionsNumeric(mustParse(c.a), mustParse(c.b)), c.want) << c.a << " vs " << c.b;
  }
}

TEST(PlainVersion, JsonForm) {
  EXPECT_EQ(Version{}.MarshalJSON(), "null");
  EXPECT_EQ(mustParse("4.3").MarshalJSON(), "\"4.3\"");
  // The JSON writer escapes "<" and replaces the invalid byte 0xff with U+FFFD.
  EXPECT_EQ(mustParse("1<2\xff").MarshalJSON(), "\"1\\u003c2\\ufffd\"") << "escaped and made valid UTF-8";

  Version v = mustParse("1.2");
  ASSERT_TRUE(v.UnmarshalJSON("null").has_value());
  EXPECT_FALSE(v.Set);
  EXPECT_TRUE(v.Raw.empty());

  ASSERT_TRUE(v.UnmarshalJSON("\"4.1.3\"").has_value());
  EXPECT_TRUE(v.Set);
  EXPECT_EQ(v.Parts, (std::vector<std::int64_t>{4, 1, 3}));

  // An empty JSON string goes through the parse path, unlike UnmarshalText, which unsets on empty
  // text.
  ASSERT_TRUE(v.UnmarshalJSON("\"\"").has_value());
  EXPECT_TRUE(v.Set) << "an empty JSON string is a set version without numbers";
  EXPECT_TRUE(v.Parts.empty());

  // Unquoted 4.3 is valid JSON but a number, so the string check rejects it; the unterminated
  // string fails in the JSON parser.
  EXPECT_FALSE(v.UnmarshalJSON("4.3").has_value());
  EXPECT_FALSE(v.UnmarshalJSON("\"4.3").has_value());

  Version bad;
  auto failed = bad.UnmarshalJSON("\"1 2\"");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "unable to parse version that contains whitespace: '1 2'");
  EXPECT_EQ(bad.Raw, "1 2") << "Raw is replaced before the parse fails";
  EXPECT_FALSE(bad.Set);
}

TEST(PlainVersion, NlohmannRecordsRoundTrip) {
  const nlohmann::json doc = nlohmann::json::parse(R"({"a": "4.3.2", "b": null, "c": 5, "d": "1 2"})");
  EXPECT_EQ(doc.at("a").get<Version>().Parts, (std::vector<std::int64_t>{4, 3, 2}));
  EXPECT_FALSE(doc.at("b").get<Version>().Set);
  // get<>() reaches from_json, which throws on a number and carries the parse message for "1 2".
  EXPECT_THROW(doc.at("c").get<Version>(), nlohmann::json::exception);
  try {
    (void)doc.at("d").get<Version>();
    ADD_FAILURE() << "expected a decoding failure";
  } catch (const nlohmann::json::exception& err) {
    EXPECT_NE(std::string_view(err.what()).find("unable to parse version that contains whitespace: '1 2'"),
              std::string_view::npos);
  }

  // to_json writes null for the unset version.
  nlohmann::ordered_json out = {{"set", mustParse("4.3")}, {"unset", Version{}}};
  EXPECT_EQ(out.dump(), R"({"set":"4.3","unset":null})");
}

TEST(PlainVersion, TextForm) {
  Version v = mustParse("9.9");
  ASSERT_TRUE(v.UnmarshalText("4.2").has_value());
  EXPECT_TRUE(v.Set);
  EXPECT_EQ(v.Parts, (std::vector<std::int64_t>{4, 2}));

  ASSERT_TRUE(v.UnmarshalText("").has_value());
  EXPECT_FALSE(v.Set);
  EXPECT_TRUE(v.Parts.empty());

  // UnmarshalText resets the version first, so the failure leaves it unset while keeping the
  // rejected text.
  EXPECT_FALSE(v.UnmarshalText("4 2").has_value());
  EXPECT_FALSE(v.Set);
  EXPECT_EQ(v.Raw, "4 2");
}

TEST(PlainVersion, DatabaseForm) {
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(Version{}.Value()));
  EXPECT_EQ(std::get<std::string>(mustParse("4.3").Value()), "4.3");

  Version v;
  ASSERT_TRUE(v.Scan(std::string("4.3.1")).has_value());
  EXPECT_TRUE(v.Set);
  EXPECT_EQ(v.Minor, 3);
  ASSERT_TRUE(v.Scan(std::vector<std::uint8_t>{'5', '.', '1'}).has_value());
  EXPECT_EQ(v.Raw, "5.1");
  // "5.1" has two numbers, so Patch keeps the 1 from "4.3.1".
  EXPECT_EQ(v.Patch, 1) << "fields beyond the count keep their value";

  EXPECT_FALSE(v.Scan(std::string("5 1")).has_value());
  EXPECT_TRUE(v.Raw.empty());
  EXPECT_TRUE(v.Set) << "a failed scan leaves the set flag";

  ASSERT_TRUE(v.Scan(nullptr).has_value());
  EXPECT_FALSE(v.Set);
  v.Set = true;
  // An integer is neither text nor bytes, so it unsets the version like NULL does, without
  // failing.
  ASSERT_TRUE(v.Scan(std::int64_t{4}).has_value());
  EXPECT_FALSE(v.Set);
}

}  // namespace
}  // namespace util
