#include "store/storetypes/nullable.hpp"

#include <gtest/gtest.h>

namespace storetypes {
namespace {

using namespace std::chrono_literals;

// Builds a UTC instant from a calendar date plus a time since midnight. Expected values are always
// given in UTC, so inputs carrying an offset appear shifted here: 10:20:30.25+01:00 is expected as
// 9:20:30.25.
timetext::Time utc(int y, unsigned m, unsigned d, std::chrono::nanoseconds clock = {}) {
  return timetext::Time(std::chrono::sys_days(std::chrono::year(y) / m / d), clock);
}

// Each case covers one accepted text form. The first shows that the " m=..." suffix is dropped
// while the .5 fraction is kept. Text with no offset, or a bare date, is read as UTC; a bare date
// gives midnight.
TEST(NullTime, ScanForms) {
  const std::pair<std::string_view, timetext::Time> cases[] = {
      {"2024-03-01 10:20:30.5 +0000 UTC m=+12.000000001", utc(2024, 3, 1, 10h + 20min + 30s + 500ms)},
      {"2024-03-01", utc(2024, 3, 1)},
      {"2024-03-01T10:20:30Z", utc(2024, 3, 1, 10h + 20min + 30s)},
      {"2024-03-01T10:20:30.25+01:00", utc(2024, 3, 1, 9h + 20min + 30s + 250ms)},
      {"2024-03-01 10:20:30-02:00", utc(2024, 3, 1, 12h + 20min + 30s)},
      {"2024-03-01 10:20:30", utc(2024, 3, 1, 10h + 20min + 30s)},
  };
  for (const auto& [text, want] : cases) {
    NullTime time;
    ASSERT_TRUE(time.Scan(std::string(text)).has_value()) << text;
    EXPECT_TRUE(time.Valid);
    EXPECT_EQ(time.Time, want) << text;
  }
}

// Neither failure may change the value: an unparsable string fails with a message quoting it, and
// bytes are rejected by type, even though they spell a date. Only NULL resets the value to the
// zero NullTime.
TEST(NullTime, ScanFailuresLeaveTheValue) {
  NullTime time{.Time = utc(2020, 1, 1), .Valid = true};
  const NullTime before = time;
  auto bad = time.Scan(std::string("01/03/2024"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "NullTime.Scan: cannot parse time string \"01/03/2024\"");
  auto bytes = time.Scan(std::vector<std::uint8_t>{'2', '0', '2', '4'});
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message(), "NullTime.Scan: unsupported type []uint8");
  EXPECT_TRUE(time.Equal(before));
  ASSERT_TRUE(time.Scan(nullptr).has_value());
  EXPECT_TRUE(time.Equal(NullTime{}));
}

// The output uses the stored Offset: 08:00:00.5 UTC with a two-hour Offset is written as
// 10:00:00.5+02:00. The round trip is checked with Equal because Equal ignores offsets.
TEST(NullTime, JSON) {
  EXPECT_EQ(NullTime{}.MarshalJSON(), "null");
  NullTime time{.Time = utc(2024, 3, 1, 8h + 500ms), .Offset = 2h, .Valid = true};
  EXPECT_EQ(time.MarshalJSON(), "\"2024-03-01T10:00:00.5+02:00\"");
  NullTime read;
  ASSERT_TRUE(read.UnmarshalJSON(time.MarshalJSON()).has_value());
  EXPECT_TRUE(read.Equal(time));
  // A JSON number is not a time, so this fails and the earlier value must stay equal.
  EXPECT_FALSE(read.UnmarshalJSON("12").has_value());
  EXPECT_TRUE(read.Equal(time));
  ASSERT_TRUE(read.UnmarshalJSON("null").has_value());
  EXPECT_FALSE(read.Valid);
  // Far from 1970 too.
  for (std::string_view json : {"\"1201-05-06T07:08:09.1Z\"", "\"9999-12-31T23:59:59-01:00\""}) {
    ASSERT_TRUE(read.UnmarshalJSON(json).has_value()) << json;
    EXPECT_EQ(read.MarshalJSON(), json);
  }
  // Equal compares instants, not offsets.
  EXPECT_TRUE(time.Equal(NullTime{.Time = time.Time, .Valid = true}));
}

TEST(NullString, JSON) {
  NullString text;
  ASSERT_TRUE(text.UnmarshalJSON("\"<b>\"").has_value());
  EXPECT_EQ(text.String, "<b>");
  EXPECT_EQ(text.MarshalJSON(), "\"\\u003cb\\u003e\"");
  // The kind named in each message varies by input: an object leaves it empty (hence the double
  // space), a number reports float64 and a boolean reports bool. None of these failures touch
  // String.
  EXPECT_EQ(text.UnmarshalJSON("{}").error().message(), "Type  can't be decoded to NullString: {}");
  EXPECT_EQ(text.UnmarshalJSON("12").error().message(), "Type float64 can't be decoded to NullString: 12");
  EXPECT_EQ(text.UnmarshalJSON("true").error().message(), "Type bool can't be decoded to NullString: true");
  EXPECT_EQ(text.String, "<b>");
  ASSERT_TRUE(text.UnmarshalJSON("null").has_value());
  EXPECT_FALSE(text.Valid);
  EXPECT_EQ(text.MarshalJSON(), "null");
}

TEST(NullString, ScanAndValue) {
  // Each source type becomes text, and Value returns that text as a std::string. Floats use the
  // shortest form with an exponent for large values, so 1e6 becomes "1e+06".
  const std::pair<util::DbValue, std::string_view> cases[] = {
      {std::string("abc"), "abc"},
      {std::vector<std::uint8_t>{'x', 'y'}, "xy"},
      {std::int64_t{-42}, "-42"},
      {2.5, "2.5"},
      {1e6, "1e+06"},
      {true, "true"},
  };
  for (const auto& [source, want] : cases) {
    NullString text;
    ASSERT_TRUE(text.Scan(source).has_value());
    EXPECT_TRUE(text.Valid);
    EXPECT_EQ(text.String, want);
    EXPECT_EQ(std::get<std::string>(text.Value()), want);
  }
  NullString none{.String = "x", .Valid = true};
  ASSERT_TRUE(none.Scan(nullptr).has_value());
  EXPECT_FALSE(none.Valid);
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(none.Value()));
  // UnmarshalText makes the value valid even for empty text, unlike NULL from Scan.
  none.UnmarshalText("");
  EXPECT_TRUE(none.Valid);
}

// Records what a value writes through the encoder.
class RecordingEncoder : public rds::RDSEncoder {
 public:
  // Only Write and WriteFlags record anything; the other calls succeed and keep nothing.
  // WriteString returns the length without recording it.
  core::Status Encode(const std::any&) override { return {}; }
  core::Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    written.insert(written.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  core::Status WriteAttribute(std::string_view, const std::any&, bool) override { return {}; }
  void WriteFlags(std::uint32_t value) override { flags.push_back(value); }
  core::Result<std::size_t> WriteString(std::string_view text) override { return text.size(); }

  std::vector<std::uint8_t> written;
  std::vector<std::uint32_t> flags;
};

// The header writes one flag word and the four-byte count of one element.
TEST(NullString, RDS) {
  RecordingEncoder header;
  ASSERT_TRUE((NullString{.String = "ab", .Valid = true}.MarshalRDSHeader(header).has_value()));
  EXPECT_EQ(header.flags, std::vector<std::uint32_t>{16});
  EXPECT_EQ(header.written, (std::vector<std::uint8_t>{0, 0, 0, 1}));

  // The two text bytes show up in written, so the value goes out through Write and not
  // WriteString. The four bytes 0,0,0,2 before them carry the text's length.
  RecordingEncoder value;
  ASSERT_TRUE((NullString{.String = "ab", .Valid = true}.MarshalRDSValue(value).has_value()));
  EXPECT_EQ(value.written, (std::vector<std::uint8_t>{0, 4, 0, 9, 0, 0, 0, 2, 'a', 'b'}));

  // A missing value writes four 0xFF bytes where the length would be and no text after them, and
  // its leading word differs from the valid value's.
  RecordingEncoder missing;
  ASSERT_TRUE(NullString{}.MarshalRDSValue(missing).has_value());
  EXPECT_EQ(missing.written, (std::vector<std::uint8_t>{0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xFF}));

  // The extra flags are added to the value's own: 1024 comes back as 1040, which is 1024 plus the
  // 16 the header writes.
  RecordingEncoder flags;
  ASSERT_TRUE(NullString{}.MarshalRDSFlags(flags, 1024).has_value());
  EXPECT_EQ(flags.flags, std::vector<std::uint32_t>{1040});
}

TEST(NullInt, JSON) {
  NullInt32 number;
  ASSERT_TRUE(number.UnmarshalJSON("7").has_value());
  EXPECT_TRUE(number.Valid);
  EXPECT_EQ(number.Int32, 7);
  EXPECT_EQ(number.MarshalJSON(), "7");
  // A fraction fails, and the message starts with the fixed prefix; the earlier 7 stays in place.
  auto fraction = number.UnmarshalJSON("1.5");
  ASSERT_FALSE(fraction.has_value());
  EXPECT_TRUE(fraction.error().message().starts_with("Can't decode '1.5' to NullInt32: "))
      << fraction.error().message();
  EXPECT_EQ(number.Int32, 7);
  // null clears both Valid and the number, so MarshalJSON then writes null.
  ASSERT_TRUE(number.UnmarshalJSON("null").has_value());
  EXPECT_FALSE(number.Valid);
  EXPECT_EQ(number.Int32, 0);
  EXPECT_EQ(number.MarshalJSON(), "null");

  // 40000 is outside the 16-bit range, a JSON string is refused even when it holds digits, and the
  // lowest 16-bit value, -32768, is accepted.
  NullInt16 small;
  EXPECT_FALSE(small.UnmarshalJSON("40000").has_value());
  EXPECT_EQ(small.UnmarshalJSON("\"5\"").error().message(),
            "Can't decode '\"5\"' to NullInt16: cannot unmarshal string into a 16-bit integer");
  ASSERT_TRUE(small.UnmarshalJSON("-32768").has_value());
  EXPECT_EQ(small.Int16, -32768);
  NullInt64 large;
  // The 64-bit maximum is accepted and one past it is rejected, so the boundary is exact.
  ASSERT_TRUE(large.UnmarshalJSON("9223372036854775807").has_value());
  EXPECT_EQ(large.Int64, INT64_MAX);
  EXPECT_FALSE(large.UnmarshalJSON("9223372036854775808").has_value());
}

TEST(NullInt, Scan) {
  NullInt16 small;
  // 65537 keeps only its low 16 bits, giving 1. A text source does not fail: it clears Valid only
  // and leaves the number at 1.
  ASSERT_TRUE(small.Scan(std::int64_t{65537}).has_value());
  EXPECT_TRUE(small.Valid);
  EXPECT_EQ(small.Int16, 1);
  ASSERT_TRUE(small.Scan(std::string("5")).has_value());
  EXPECT_FALSE(small.Valid);
  EXPECT_EQ(small.Int16, 1);

  NullInt32 number;
  // Decimal text accepts one leading sign. A doubled sign or a sign alone fails.
  ASSERT_TRUE(number.Scan(std::string("-12")).has_value());
  EXPECT_EQ(number.Int32, -12);
  ASSERT_TRUE(number.Scan(std::string("+12")).has_value());
  EXPECT_EQ(number.Int32, 12);
  EXPECT_FALSE(number.Scan(std::string("+-12")).has_value());
  EXPECT_FALSE(number.Scan(std::string("+")).has_value());
  // An integral float converts. An integer beyond 32 bits, a fractional text and a boolean each
  // fail, and after each failure the number stays 2. Value widens it to std::int64_t.
  ASSERT_TRUE(number.Scan(2.0).has_value());
  EXPECT_EQ(number.Int32, 2);
  EXPECT_FALSE(number.Scan(std::int64_t{5'000'000'000}).has_value());
  EXPECT_FALSE(number.Scan(std::string("1.5")).has_value());
  EXPECT_FALSE(number.Scan(true).has_value());
  EXPECT_EQ(number.Int32, 2);
  EXPECT_EQ(std::get<std::int64_t>(number.Value()), 2);
  ASSERT_TRUE(number.Scan(nullptr).has_value());
  EXPECT_FALSE(number.Valid);
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(number.Value()));
}

TEST(RawJSON, KeepsTheTextAndReencodes) {
  RawJSON raw;
  // The input is kept byte for byte. The output decodes and re-encodes it, so keys are sorted,
  // spaces are dropped and 1.0 becomes 1.
  ASSERT_TRUE(raw.UnmarshalJSON(R"({"b": 1.0, "a": [1, 2]})").has_value());
  EXPECT_EQ(raw.String, R"({"b": 1.0, "a": [1, 2]})");
  EXPECT_EQ(raw.MarshalJSON().value(), R"({"a":[1,2],"b":1})");
  // Empty input succeeds and leaves the value as it was, here still valid.
  ASSERT_TRUE(raw.UnmarshalJSON("").has_value());
  EXPECT_TRUE(raw.Valid);

  RawJSON broken{.String = "not json", .Valid = true};
  EXPECT_FALSE(broken.MarshalJSON().has_value());
  EXPECT_EQ(RawJSON{}.MarshalJSON().value(), "null");

  // StringValue unquotes a JSON string literal, turning the escaped \n into a newline, and returns
  // unquoted text unchanged. A lone quote is too short to decode and an unterminated string fails
  // to decode, so both come back as they were.
  EXPECT_EQ((RawJSON{.String = R"("x\ny")", .Valid = true}.StringValue()), "x\ny");
  EXPECT_EQ((RawJSON{.String = "abc", .Valid = true}.StringValue()), "abc");
  EXPECT_EQ(RawJSON{}.StringValue(), "");
  EXPECT_EQ(UnquoteJSONString("\""), "\"");
  EXPECT_EQ(UnquoteJSONString("\"unterminated"), "\"unterminated");

  // Six hundred nested arrays fail to re-encode, so the decoding step rejects nesting this deep.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_FALSE((RawJSON{.String = deep, .Valid = true}.MarshalJSON().has_value()));
}

TEST(VariableStringArray, Input) {
  VariableStringArray list;
  // A bare string becomes a one-element list. null, numbers, booleans and objects succeed without
  // changing the list.
  ASSERT_TRUE(list.UnmarshalJSON("\"a\"").has_value());
  EXPECT_EQ(list.Strings, std::vector<std::string>{"a"});
  ASSERT_TRUE(list.UnmarshalJSON("null").has_value());
  EXPECT_EQ(list.Strings, std::vector<std::string>{"a"});
  for (std::string_view ignored : {"5", "true", "{}"}) {
    ASSERT_TRUE(list.UnmarshalJSON(ignored).has_value());
    EXPECT_EQ(list.Strings, std::vector<std::string>{"a"});
  }
  ASSERT_TRUE(list.UnmarshalJSON(R"(["a","b"])").has_value());
  EXPECT_EQ(list.Strings, (std::vector<std::string>{"a", "b"}));
  // An empty array gives a present but empty list, which differs from absent.
  ASSERT_TRUE(list.UnmarshalJSON("[]").has_value());
  EXPECT_EQ(list.Strings, std::vector<std::string>{});
  // Strings decoded before a bad element are kept: ["a",1] leaves {"a"}. [null] fails at its first
  // element, so the list ends up present and empty and marshals as [].
  EXPECT_EQ(list.UnmarshalJSON(R"(["a",1])").error().message(), "cannot unmarshal array element 1 to string");
  EXPECT_EQ(list.Strings, std::vector<std::string>{"a"});
  EXPECT_EQ(list.UnmarshalJSON(R"([null])").error().message(),
            "cannot unmarshal array element <nil> to string");
  EXPECT_EQ(list.MarshalJSON(), "[]");
  EXPECT_EQ(VariableStringArray{}.MarshalJSON(), "null");
}

TEST(JSONStringArray, DatabaseForms) {
  // An absent list is stored as NULL, while an empty list is stored as the bytes [].
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(JSONStringArray{}.Value()));
  EXPECT_EQ(
      std::get<std::vector<std::uint8_t>>(JSONStringArray{.Strings = std::vector<std::string>{}}.Value()),
      (std::vector<std::uint8_t>{'[', ']'}));
  JSONStringArray list{.Strings = std::vector<std::string>{"x"}};
  // Empty text, the JSON null and a non-text source all give an absent list. An array holding a
  // number fails.
  ASSERT_TRUE(list.Scan(std::string()).has_value());
  EXPECT_FALSE(list.Strings.has_value());
  ASSERT_TRUE(list.Scan(std::string(R"(["a","b"])")).has_value());
  EXPECT_EQ(list.Strings, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(list.Scan(std::string("null")).has_value());
  EXPECT_FALSE(list.Strings.has_value());
  ASSERT_TRUE(list.Scan(std::int64_t{3}).has_value());
  EXPECT_FALSE(list.Strings.has_value());
  EXPECT_FALSE(list.Scan(std::string("[1]")).has_value());
  EXPECT_EQ(JSONStringArray{.Strings = std::vector<std::string>{"<"}}.MarshalJSON(), "[\"\\u003c\"]");
}

}  // namespace
}  // namespace storetypes
