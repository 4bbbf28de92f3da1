/*
 * Tests of the JSON writer covering record order and sorted maps, escaping, float forms and
 * indentation, each compared against exact expected text.
 */
#include "jsonenc/jsonenc.hpp"

#include <map>

#include <gtest/gtest.h>

namespace jsonenc {
namespace {

TEST(Encode, RecordOrderAndSortedMaps) {
  Value record;
  record["kwy_version"] = "2026.11.0";
  record["a_later_field"] = 1;
  // The map iterates in descending order, but the output must be in byte order, with "B" before
  // "a" because uppercase sorts first.
  const std::map<std::string, int, std::greater<>> reversed{{"b", 2}, {"a", 1}, {"B", 0}};
  record["map"] = object_from_map(reversed, [](int v) { return Value(v); });
  record["list"] = Value::array({true, nullptr, Value::object(), Value::array()});
  EXPECT_EQ(encode(record),
            R"({"kwy_version":"2026.11.0","a_later_field":1,"map":{"B":0,"a":1,"b":2},)"
            R"("list":[true,null,{},[]]})");
}

TEST(Encode, EscapesLikeTheReferenceWriter) {
  EXPECT_EQ(encode(Value("<a href=\"x\">&</a>")), R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")");
  EXPECT_EQ(encode(Value("\n\r\t\b\f\x01\\")), R"("\n\r\t\b\f\u0001\\")");
  EXPECT_EQ(encode(Value("\xe2\x80\xa8\xe2\x80\xa9")), R"("\u2028\u2029")");
  EXPECT_EQ(encode(Value("a\xff" "b\xc3\xa9")), "\"a\\ufffdb\xc3\xa9\"");
}

TEST(Encode, FloatsInShortestForm) {
  const struct {
    double in;
    std::string_view want;
  } cases[] = {{1.0, "1"},       {0.5, "0.5"},   {-2.25, "-2.25"}, {1e20, "100000000000000000000"},
               {1e21, "1e+21"}, {1e-7, "1e-7"}, {0.000001, "0.000001"}, {0.1 + 0.2, "0.30000000000000004"},
               {0.0, "0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode(Value(c.in)), c.want) << c.in;
  }
}

TEST(Encode, Indented) {
  Value v;
  v["a"] = Value::array({1, 2});
  v["b"] = Value::object();
  EXPECT_EQ(encode(v, "  "), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

}  // namespace
}  // namespace jsonenc
