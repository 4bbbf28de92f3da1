/*
 * Unit tests for the JSON reader: whole and filtered parsing, the nesting cap, case-insensitive
 * member lookup, the typed field readers and the object check. Each test builds its input inline
 * and compares exact documents or exact error messages, which pins the wording callers see.
 */
#include "jsondec/jsondec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace jsondec {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// A value wrapped in `depth` arrays: nested(2, "1") is "[[1]]", and its innermost value stands at
// depth 2.
std::string nested(int depth, std::string_view innermost) {
  return std::string(depth, '[') + std::string(innermost) + std::string(depth, ']');
}

TEST(Parse, ReadsDocumentsAndSaysWhatIsWrong) {
  EXPECT_EQ(Parse(R"({"a": [1, "x", null]})").value(), Json::parse(R"({"a": [1, "x", null]})"));
  // An unclosed "{" fails at column 2, just past the brace; empty text fails at column 1.
  EXPECT_THAT(Parse("{").error().message(), StartsWith("parse error at line 1, column 2: "));
  EXPECT_THAT(Parse("").error().message(), StartsWith("parse error at line 1, column 1: "));
  // Text after a complete value is an error, not a second document.
  EXPECT_FALSE(Parse("[] []").has_value());
}

TEST(Parse, RefusesValuesNestedDeeperThanTheCap) {
  // The top-level value is at depth 0: kMaxDepth + 1 arrays hold the deepest value allowed.
  EXPECT_TRUE(Parse(nested(kMaxDepth + 1, "")).has_value());
  // Here 512 arrays put the number at depth 512, the cap itself, so it is admitted.
  EXPECT_TRUE(Parse(nested(kMaxDepth, "1")).has_value());
  // Each case is one level past the cap: a number at 513, an empty array at 513, and input nested
  // far deeper that must still give the same message.
  for (const std::string& deep :
       {nested(kMaxDepth + 1, "1"), nested(kMaxDepth + 2, ""), std::string(100000, '[') + "{\"a\":1}"}) {
    const auto parsed = Parse(deep);
    ASSERT_FALSE(parsed.has_value());
    // The message carries the value of kMaxDepth.
    EXPECT_EQ(parsed.error().message(), "JSON nested deeper than 512 levels");
  }
}

TEST(Parse, LeavesOutTheMembersTheFilterRefusesWhereverTheyStand) {
  // "x" members stand at the top, under "a", inside an array element under "a.y" and deeper, so
  // each case drops only the one at its path.
  constexpr std::string_view kDocument =
      R"({"x": 0, "a": {"x": {"deep": [1, {"x": []}]}, "y": [{"x": 2, "z": 3}], "x2": "k"}, "b": true})";
  // The path a member's key is asked under, and the document without every "x" there.
  const struct {
    std::vector<std::string> path;
    std::string_view want;
  } cases[] = {
      {{}, R"({"a": {"x": {"deep": [1, {"x": []}]}, "y": [{"x": 2, "z": 3}], "x2": "k"}, "b": true})"},
      {{"a"}, R"({"x": 0, "a": {"y": [{"x": 2, "z": 3}], "x2": "k"}, "b": true})"},
      {{"a", "y", ""},
       R"({"x": 0, "a": {"x": {"deep": [1, {"x": []}]}, "y": [{"z": 3}], "x2": "k"}, "b": true})"},
  };
  // `path` is what the filter receives: the names of the enclosing members from the top, with ""
  // for an array element.
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(::testing::PrintToString(path));
    // Refuses only an "x" whose path equals the case's path, so every other "x" stays.
    const auto parsed = Parse(kDocument, [&](std::span<const std::string> at, std::string_view key) {
      return key != "x" || !std::ranges::equal(at, path);
    });
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(*parsed, Json::parse(want));
  }
}

TEST(Parse, ChecksWhatTheFilterRefusesForSyntaxAndDepth) {
  const MemberFilter drop_all = [](std::span<const std::string>, std::string_view) { return false; };
  // Refusing every member leaves an empty top-level object.
  EXPECT_EQ(Parse(R"({"a": [1, {"b": 2}], "c": 3})", drop_all).value(), Json::object());
  for (const std::string& bad :
       {std::string(R"({"a": [1, }, "c": 3})"), "{\"a\": " + nested(kMaxDepth + 1, "1") + "}"}) {
    SCOPED_TRACE(bad);
    const auto whole = Parse(bad);
    const auto pruned = Parse(bad, drop_all);
    ASSERT_FALSE(whole.has_value());
    ASSERT_FALSE(pruned.has_value());
    // Equal messages show that skipping a member hides none of its errors.
    EXPECT_EQ(pruned.error().message(), whole.error().message());
  }
}

TEST(Find, PrefersTheExactKeyThenIgnoresCase) {
  const auto object = Json::parse(R"({"libcmajor": 1, "libcMajor": 2, "Distro": "x"})");
  // The exact "libcMajor" wins, although "libcmajor" also matches ignoring case.
  EXPECT_EQ(*Find(object, "libcMajor"), 2);
  // With no exact key, the case-insensitive scan finds "Distro".
  EXPECT_EQ(*Find(object, "distro"), "x");
  EXPECT_EQ(Find(object, "release"), nullptr);
  EXPECT_EQ(Find(Json::array(), "distro"), nullptr);
  EXPECT_TRUE(KeyMatches("BinaryURL", "binaryurl"));
  // Only case is ignored; an underscore still makes the names differ.
  EXPECT_FALSE(KeyMatches("binaryurl", "binary_url"));
}

TEST(Get, ReadsMatchingTypesAndLeavesAbsentOrNullFieldsAlone) {
  const auto object = Json::parse(
      R"({"S": "text", "i": -3, "u": 7, "b": true, "list": ["a", "b"], "none": null, "big": 18446744073709551615})");
  std::string text = "old";
  std::int64_t signed_number = 1;
  std::uint64_t unsigned_number = 1;
  bool flag = false;
  std::vector<std::string> list;
  // "s" reads the member "S", and "B" below reads "b", ignoring case.
  ASSERT_TRUE(Get(object, "s", text).has_value());
  ASSERT_TRUE(Get(object, "i", signed_number).has_value());
  ASSERT_TRUE(Get(object, "u", unsigned_number).has_value());
  ASSERT_TRUE(Get(object, "B", flag).has_value());
  ASSERT_TRUE(Get(object, "list", list).has_value());
  EXPECT_EQ(text, "text");
  EXPECT_EQ(signed_number, -3);
  EXPECT_EQ(unsigned_number, 7u);
  EXPECT_TRUE(flag);
  EXPECT_THAT(list, ElementsAre("a", "b"));

  // A null member and an absent one both succeed and leave the outputs as they were.
  for (std::string_view name : {"none", "absent"}) {
    ASSERT_TRUE(Get(object, name, text).has_value());
    ASSERT_TRUE(Get(object, name, signed_number).has_value());
    ASSERT_TRUE(Get(object, name, list).has_value());
  }
  EXPECT_EQ(text, "text");
  EXPECT_EQ(signed_number, -3);
  EXPECT_THAT(list, ElementsAre("a", "b"));
}

TEST(Get, MismatchesFailAndChangeNothing) {
  const auto object = Json::parse(
      R"({"s": 1, "i": 1.5, "big": 18446744073709551615, "u": -1, "b": "yes", "list": ["a", 2]})");
  std::string text = "old";
  std::int64_t signed_number = 1;
  std::uint64_t unsigned_number = 1;
  bool flag = false;
  std::vector<std::string> list{"old"};
  EXPECT_EQ(Get(object, "s", text).error().message(),
            "json: cannot unmarshal number into field s of type string");
  EXPECT_EQ(Get(object, "i", signed_number).error().message(),
            "json: cannot unmarshal number into field i of type int64");
  // 18446744073709551615 is unsigned and above INT64_MAX, so an int64 field refuses it.
  EXPECT_FALSE(Get(object, "big", signed_number).has_value());
  EXPECT_EQ(Get(object, "u", unsigned_number).error().message(),
            "json: cannot unmarshal number into field u of type uint64");
  EXPECT_EQ(Get(object, "b", flag).error().message(),
            "json: cannot unmarshal string into field b of type bool");
  // A bad element fails the whole list with the element's type and the field's name.
  EXPECT_EQ(Get(object, "list", list).error().message(),
            "json: cannot unmarshal number into field list of type string");
  // A member that is no array fails a list field.
  EXPECT_EQ(Get(object, "s", list).error().message(),
            "json: cannot unmarshal number into field s of type list");
  // Every failed read above left its output unchanged.
  EXPECT_EQ(text, "old");
  EXPECT_EQ(signed_number, 1);
  EXPECT_EQ(unsigned_number, 1u);
  EXPECT_FALSE(flag);
  EXPECT_THAT(list, ElementsAre("old"));
}

TEST(ExpectObject, AcceptsObjectsAndNull) {
  EXPECT_TRUE(ExpectObject(Json::object(), "Record").has_value());
  // Null passes like an object.
  EXPECT_TRUE(ExpectObject(nullptr, "Record").has_value());
  EXPECT_EQ(ExpectObject(Json::array(), "Record").error().message(),
            "json: cannot unmarshal array into a value of type Record");
}

}  // namespace
}  // namespace jsondec
