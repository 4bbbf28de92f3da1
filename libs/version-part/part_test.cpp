/*
 * Tests BigInt reading, printing and ordering, then the comparison table between piece kinds, then
 * the list operations of Parts: element-wise comparison, Normalize, Padding, String and Zip.
 * Helpers build pieces tersely: Big reads text through NewBigInt, List wraps arbitrary pieces, and
 * Numbers makes a list whose elements are all BigInt. Many checks ask both orders of a pair to
 * show that the answers mirror each other.
 */
#include "version-part/part.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace part {
namespace {

// A failed read is reported but yields zero, so the test goes on and fails at its own check
// instead of crashing on an empty result.
BigInt Big(std::string_view text) {
  auto value = NewBigInt(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(BigInt());
}

Parts List(std::vector<Part> elements) {
  return Parts(std::move(elements));
}

Parts Numbers(std::initializer_list<std::uint64_t> values) {
  std::vector<Part> out;
  for (std::uint64_t v : values) {
    // Elements are BigInt, so equality and comparison against Uint64 pieces exercise the
    // mixed-kind paths.
    out.emplace_back(BigInt(v));
  }
  return Parts(std::move(out));
}

TEST(NewBigInt, ReadsSignedDecimalIntegers) {
  struct Case {
    std::string_view text;
    std::string_view string;
  };
  // 2^64-1 is the largest inline magnitude and one more is held as digits. Leading zeros are
  // dropped in both storage forms, and "-0" prints as 0.
  for (const Case& c :
       {Case{"007", "7"}, Case{"+5", "5"}, Case{"-3", "-3"}, Case{"0010", "10"}, Case{"0", "0"},
        Case{"-0", "0"}, Case{"000", "0"}, Case{"18446744073709551615", "18446744073709551615"},
        Case{"18446744073709551616", "18446744073709551616"},
        Case{"-000123456789012345678901234567890", "-123456789012345678901234567890"}}) {
    EXPECT_EQ(Big(c.text).String(), c.string) << c.text;
  }
}

TEST(NewBigInt, RefusesAnythingElse) {
  // A lone sign, a separator, surrounding spaces, a fraction, a hex prefix, a doubled sign and a
  // digit outside '0' to '9' all fail, and the message repeats the input.
  for (std::string_view text : {"", "1_000", " 1", "1.5", "+", "-", "0x10", "1 ", "++1", "١"}) {
    auto value = NewBigInt(text);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_EQ(value.error().message(), fmt::format("error setting {} to BigInt", text));
  }
}

TEST(BigInt, ComparesByValueAtAnySize) {
  const BigInt two_to_100 = Big("1267650600228229401496703205376");
  // 2^100, held as digits, is above the largest Uint64, and Uint64 gives the mirrored answer.
  EXPECT_EQ(Part(two_to_100).Compare(Part(Uint64(std::numeric_limits<std::uint64_t>::max()))), 1);
  EXPECT_EQ(Part(Uint64(std::numeric_limits<std::uint64_t>::max())).Compare(Part(two_to_100)), -1);
  EXPECT_EQ(Part(Big("3")).Compare(Part(Uint64(3))), 0);
  EXPECT_EQ(Part(Uint64(3)).Compare(Part(Big("3"))), 0);

  // Ascending, each a step above the one before.
  const std::vector<std::string_view> ascending = {
      "-100000000000000000000000", "-99999999999999999999999", "-18446744073709551616",  "-5", "0", "7",
      "18446744073709551615",      "18446744073709551616",     "99999999999999999999999"};
  // Checks every ordered pair of the nine values, 81 comparisons, crossing sign changes and mixes
  // of inline and digit-held magnitudes.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(Big(ascending[i]).CompareInt(Big(ascending[j])), want)
          << ascending[i] << " vs " << ascending[j];
    }
  }
  // "-0" stores no sign, so it is null like "0"; a digit-held value is never null.
  EXPECT_TRUE(Big("0").IsNull());
  EXPECT_TRUE(Big("-0").IsNull());
  EXPECT_FALSE(Big("18446744073709551616").IsNull());
  EXPECT_TRUE(Big("18446744073709551615").IsUint64());
  EXPECT_EQ(Big("18446744073709551615").LowUint64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(Big("18446744073709551616").IsUint64());
  EXPECT_FALSE(Big("-1").IsUint64());
}

TEST(Part, OrdersKindsAsTheTableSays) {
  // NegativeInfinity < PreString < numbers < String < Infinity.
  EXPECT_EQ(Part(PreString("abc")).Compare(Part(Big("0"))), -1);
  EXPECT_EQ(Part(String("abc")).Compare(Part(Big("1000000000000000000000000000000"))), 1);
  // Texts compare by bytes whatever their side: PreString "b" beats String "a", and the shorter
  // prefix "ab" is below "abc".
  EXPECT_EQ(Part(PreString("b")).Compare(Part(String("a"))), 1);
  EXPECT_EQ(Part(String("ab")).Compare(Part(PreString("abc"))), -1);
  EXPECT_EQ(Part(Uint64(2)).Compare(Part(String("a"))), -1);
  EXPECT_EQ(Part(Uint64(2)).Compare(Part(PreString("a"))), 1);

  // Against no piece: everything is greater, except the negative infinity.
  for (const Part& p : {Part(Big("0")), Part(Uint64(0)), Part(String("")), Part(PreString("")),
                        Part(InfinityType{}), Part(Parts())}) {
    // Empty lists and empty texts are still greater than no piece.
    EXPECT_EQ(p.Compare(nullptr), 1) << p.String();
  }
  EXPECT_EQ(Part(NegativeInfinityType{}).Compare(nullptr), -1);

  // The infinities against everything.
  for (const Part& p : {Part(Big("5")), Part(Uint64(5)), Part(String("x")), Part(PreString("x")), Part(Any()),
                        Part(Empty(true)), Part(Empty(false)), Part(Numbers({1}))}) {
    // Infinities answer their sign without looking at the other kind, even against wildcards and
    // cleared Empties.
    EXPECT_EQ(Part(InfinityType{}).Compare(p), 1) << p.String();
    EXPECT_EQ(Part(NegativeInfinityType{}).Compare(p), -1) << p.String();
  }
  EXPECT_EQ(Part(InfinityType{}).Compare(Part(InfinityType{})), 0);
  EXPECT_EQ(Part(InfinityType{}).Compare(Part(NegativeInfinityType{})), 1);
  EXPECT_EQ(Part(NegativeInfinityType{}).Compare(Part(NegativeInfinityType{})), 0);
  // Texts call themselves equal to the infinities and to lists.
  EXPECT_EQ(Part(String("x")).Compare(Part(InfinityType{})), 0);
  EXPECT_EQ(Part(PreString("x")).Compare(Part(Numbers({1}))), 0);

  // Wildcards and empties.
  EXPECT_EQ(Part(Big("5")).Compare(Part(Any())), 0);
  EXPECT_EQ(Part(String("x")).Compare(Part(Empty(true))), 0);
  // A cleared Empty counts as zero against numbers and as the kSide boundary against texts.
  EXPECT_EQ(Part(Big("0")).Compare(Part(Empty(false))), 0);
  EXPECT_EQ(Part(Big("-2")).Compare(Part(Empty(false))), -1);
  EXPECT_EQ(Part(Uint64(2)).Compare(Part(Empty(false))), 1);
  EXPECT_EQ(Part(String("x")).Compare(Part(Empty(false))), 1);
  EXPECT_EQ(Part(PreString("x")).Compare(Part(Empty(false))), -1);
  // Empty negates PreString's answer of -1 against it.
  EXPECT_EQ(Part(Empty(false)).Compare(Part(PreString("x"))), 1);
}

TEST(Parts, ComparesElementByElement) {
  const Part one_two = Numbers({1, 2});
  // At index 2 the left list has run out, so it is less even though the extra element is zero.
  EXPECT_EQ(one_two.Compare(Part(Numbers({1, 2, 0}))), -1);  // lists are compared as they stand
  EXPECT_EQ(Part(Numbers({1, 2, 0})).Compare(one_two), 1);
  EXPECT_EQ(one_two.Compare(Part(InfinityType{})), -1);
  EXPECT_EQ(one_two.Compare(Part(NegativeInfinityType{})), 1);
  EXPECT_EQ(one_two.Compare(Part(Numbers({1, 2}))), 0);
  EXPECT_EQ(one_two.Compare(Part(Numbers({1, 3}))), -1);
  EXPECT_EQ(one_two.Compare(Part(Big("7"))), -1);
  EXPECT_EQ(one_two.Compare(nullptr), 1);
  EXPECT_EQ(one_two.Compare(Part(Any())), 0);

  // Mixed kinds and nesting, as in a version key.
  const Part a1 = List({String("a"), Big("1")});
  const Part rc0 = List({String("rc"), Big("0")});
  // "a" is below "rc" bytewise, so the first elements decide before the numbers are reached.
  EXPECT_EQ(a1.Compare(rc0), -1);
  EXPECT_EQ(Part(List({Big("1"), a1})).Compare(Part(List({Big("1"), rc0}))), -1);
  // BigInt and Uint64 elements compare by value, so a padded list equals its source.
  EXPECT_EQ(Part(List({Big("1"), Uint64(0)})).Compare(Part(List({Big("1"), Big("0")}))), 0);
  // A wildcard element stops the walk.
  EXPECT_EQ(Part(List({Big("1"), Any(), Big("9")})).Compare(Part(List({Big("1"), Big("5"), Big("0")}))), 0);
  // One wildcard element makes the whole list a wildcard.
  EXPECT_TRUE(Part(List({Big("1"), Any()})).IsAny());
  EXPECT_FALSE(Part(Numbers({1})).IsAny());
}

TEST(Parts, NormalizeDropsTrailingNullsOnACopy) {
  const Parts input = Numbers({1, 0, 2, 0, 0});
  // Trailing zeros go but the inner 0 stays, and the source list is left untouched.
  EXPECT_EQ(input.Normalize(), Numbers({1, 0, 2}));
  EXPECT_EQ(input, Numbers({1, 0, 2, 0, 0}));
  // An all-null list normalizes to an empty one, and an empty String counts as null.
  EXPECT_EQ(Numbers({0, 0}).Normalize(), Parts());
  EXPECT_EQ(List({String("a"), String("")}).Normalize(), List({String("a")}));
  EXPECT_TRUE(Parts().IsNull());
  EXPECT_FALSE(Numbers({0}).IsNull());
}

TEST(Parts, PaddingExtendsToALength) {
  const Parts three = Numbers({1, 2, 3});
  const Parts padded = three.Padding(5, Uint64(0));
  EXPECT_EQ(padded.size(), 5U);
  // Padding appends Uint64 pieces after the BigInt ones; equality checks kinds, so the expected
  // list spells them out.
  EXPECT_EQ(padded, List({BigInt(1), BigInt(2), BigInt(3), Uint64(0), Uint64(0)}));
  // A length below the list's size leaves it unchanged instead of cutting it.
  EXPECT_EQ(three.Padding(2, Uint64(0)), three);
}

TEST(Parts, StringJoinsTextForms) {
  // Each kind prints its own form: Uint64 0 as 0, texts unchanged, and a negative BigInt with its
  // sign.
  EXPECT_EQ(List({Big("1"), Uint64(0), String("rc"), PreString("x"), Big("-4")}).String(), "1.0.rc.x.-4");
  EXPECT_EQ(Parts().String(), "");
  const std::vector<BigInt> numbers = {BigInt(4), BigInt(3)};
  EXPECT_EQ(BigIntSliceToParts(numbers), Numbers({4, 3}));
}

TEST(Parts, ZipWalksBothListsToTheLonger) {
  const Parts left = Numbers({1, 2, 3});
  const Parts right = Numbers({4});
  Zipper zip = left.Zip(right);
  std::vector<std::pair<std::string, std::string>> seen;
  // Once the shorter list has run out, its side comes back as a null pointer.
  while (auto step = zip.Next()) {
    seen.emplace_back(step->Left ? step->Left->String() : "absent",
                      step->Right ? step->Right->String() : "absent");
  }
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, std::string>>{{"1", "4"}, {"2", "absent"}, {"3", "absent"}}));
  // After exhaustion, further calls keep returning nothing.
  EXPECT_FALSE(zip.Next().has_value());
  EXPECT_FALSE(zip.Next().has_value());
}

}  // namespace
}  // namespace part
