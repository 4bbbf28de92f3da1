/*
 * Nullable wrappers for database columns and JSON: time, string, 16-, 32- and 64-bit integers, raw
 * JSON text and two string-list types. Each type pairs a value with a Valid flag or an optional.
 * The types offer, in varying sets, JSON encoding through ToJSON and MarshalJSON, JSON decoding,
 * reading from the database through Scan and writing through Value. A null on either side maps to
 * the invalid state. Shared helpers turn database values into text, parse integers with range
 * checks and word errors in a fixed form, and NullString can also write itself in R's
 * serialization format.
 */
#include "store/storetypes/nullable.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "core/text.hpp"
#include "jsondec/jsondec.hpp"

namespace storetypes {

namespace {

using Json = jsondec::Json;

// The name of a decoded JSON value's kind as a generic decoder reports it.
std::string_view kindName(const Json& value) {
  // Integers and floats all report float64. Arrays, objects and null give an empty name.
  switch (value.type()) {
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "float64";
    case Json::value_t::string: return "string";
    default: return "";
  }
}

// A decoded value in generic form: object keys in byte order, every number a
// 64-bit float. The recursion is as deep as the document, which parsing capped.
jsonenc::Value toGeneric(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return jsonenc::Value(value.get<double>());
    case Json::value_t::array: {
      jsonenc::Value out = jsonenc::Value::array();
      for (const Json& element : value) {
        out.push_back(toGeneric(element));
      }
      return out;
    }
    case Json::value_t::object: {
      jsonenc::Value out = jsonenc::Value::object();
      for (const auto& [key, member] : value.items()) {  // std::map: keys in byte order
        out[key] = toGeneric(member);
      }
      return out;
    }
    default: return jsonenc::Value(value);
  }
}

// A float in the shortest form that reads back, with an exponent (1e+06, 1e-05)
// below 1e-4 and from 1e6, as database drivers render floats as text.
std::string formatFloatG(double value) {
  // Special values get the spellings NaN, +Inf and -Inf instead of the ones to_chars writes.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  // The scientific form gives the shortest round-trip digits and the exponent. 1234567.0 gives
  // 1.234567e+06, exponent 6, which is kept as is. 0.001 gives 1e-03, exponent -3, so the fixed
  // form "0.001" is written instead.
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string scientific(buffer, end - buffer);
  const int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
  if (exponent < -4 || exponent >= 6) {
    return scientific;  // to_chars writes at least two exponent digits
  }
  end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  return std::string(buffer, end - buffer);
}

// A database value as text, by the standard conversions.
std::string asString(const util::DbValue& source) {
  // Null becomes empty text, bytes are copied as raw characters, and doubles take formatFloatG's
  // form.
  struct Visitor {
    std::string operator()(std::nullptr_t) const { return ""; }
    std::string operator()(std::int64_t v) const { return fmt::to_string(v); }
    std::string operator()(double v) const { return formatFloatG(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const std::vector<std::uint8_t>& v) const {
      return std::string(v.begin(), v.end());
    }
  };
  return std::visit(Visitor{}, source);
}

std::string_view typeName(const util::DbValue& source) {
  // The names follow the alternatives of util::DbValue by index, so reordering the variant changes
  // the names in error messages.
  static constexpr std::string_view kNames[] = {"nil", "int64", "float64", "bool", "string", "[]uint8"};
  return kNames[source.index()];
}

template <class Int>
constexpr std::string_view intName() {
  // Only the name used in error messages; any width other than 16 or 32 reports NullInt64.
  if constexpr (std::is_same_v<Int, std::int16_t>) return "NullInt16";
  if constexpr (std::is_same_v<Int, std::int32_t>) return "NullInt32";
  return "NullInt64";
}

template <class Int>
jsonenc::Value intToJSON(Int number, bool valid) {
  return valid ? jsonenc::Value(static_cast<std::int64_t>(number)) : jsonenc::Value(nullptr);
}

template <class Int>
core::Status unmarshalInt(std::string_view json, Int& number, bool& valid) {
  // Only the exact text "null" clears the value to 0 and marks it invalid.
  if (json == "null") {
    number = 0;
    valid = false;
    return {};
  }
  const auto fail = [json](std::string_view reason) {
    return core::fail("Can't decode '{}' to {}: {}", json, intName<Int>(), reason);
  };
  auto parsed = jsondec::Parse(json);
  if (!parsed) {
    return fail(parsed.error().message());
  }
  // A float, even 2.0, is not an integer kind and falls through to the error. Integers are
  // range-checked before the cast, so 40000 fails for NullInt16; an unsigned value is checked only
  // against the maximum, since it cannot be negative.
  if (parsed->is_number_integer()) {
    const bool fits =
        parsed->is_number_unsigned()
            ? parsed->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())
            : std::in_range<Int>(parsed->get<std::int64_t>());
    if (fits) {
      number = static_cast<Int>(parsed->is_number_unsigned()
                                    ? static_cast<std::int64_t>(parsed->get<std::uint64_t>())
                                    : parsed->get<std::int64_t>());
      valid = true;
      return {};
    }
  }
  // A number names itself ("number 1.5"); other kinds are named alone ("string").
  std::string what = parsed->type_name();
  if (parsed->is_number()) {
    what = fmt::format("{} {}", what, core::trim_space(json));
  }
  // digits counts value bits only, so adding 1 restores the sign bit. For "1.5" into NullInt16 the
  // message reads: Can't decode '1.5' to NullInt16: cannot unmarshal number 1.5 into a 16-bit
  // integer.
  return fail(
      fmt::format("cannot unmarshal {} into a {}-bit integer", what, std::numeric_limits<Int>::digits + 1));
}

// The standard conversion of a database value to a fixed-width integer.
template <class Int>
core::Result<Int> convertInt(const util::DbValue& source) {
  // int64 sources are checked by value. Every other kind is turned into text and parsed, so a
  // double 42.0 becomes "42" and converts, while 1.5 and true are invalid syntax.
  if (const auto* number = std::get_if<std::int64_t>(&source)) {
    if (std::in_range<Int>(*number)) {
      return static_cast<Int>(*number);
    }
    return core::fail("converting database value int64 ({}) to a {}-bit integer: value out of range", *number,
                      std::numeric_limits<Int>::digits + 1);
  }
  const std::string text = asString(source);
  // Decimal text may carry a sign, "+" included; from_chars takes only "-".
  const bool plus = text.size() > 1 && text.front() == '+' && text[1] >= '0' && text[1] <= '9';
  Int out = 0;
  const auto [end, ec] = std::from_chars(text.data() + (plus ? 1 : 0), text.data() + text.size(), out);
  // The whole text must be used up and must not be empty. "12a" and "" are invalid syntax, and
  // "99999" into 16 bits is out of range.
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) {
    return out;
  }
  return core::fail("converting database value {} ({}) to a {}-bit integer: {}", typeName(source),
                    core::quote(text), std::numeric_limits<Int>::digits + 1,
                    ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax");
}

template <class Int>
core::Status scanInt(const util::DbValue& source, Int& number, bool& valid) {
  if (std::holds_alternative<std::nullptr_t>(source)) {
    number = 0;
    valid = false;
    return {};
  }
  // A failed conversion returns before either field is written, so the old number and flag stay.
  auto converted = convertInt<Int>(source);
  if (!converted) {
    return std::unexpected(converted.error());
  }
  number = *converted;
  valid = true;
  return {};
}

template <class Int>
util::DbValue intValue(Int number, bool valid) {
  return valid ? util::DbValue(static_cast<std::int64_t>(number)) : util::DbValue(nullptr);
}

// A missing list becomes JSON null, an empty one [].
jsonenc::Value stringsToJSON(const std::optional<std::vector<std::string>>& strings) {
  if (!strings) {
    return nullptr;
  }
  jsonenc::Value out = jsonenc::Value::array();
  for (const std::string& text : *strings) {
    out.push_back(text);
  }
  return out;
}

// A JSON element in the literal form a generic printer gives it: numbers in
// shortest form, true or false, <nil> for null, compact JSON otherwise.
std::string literal(const Json& element) {
  if (element.is_null()) return "<nil>";
  if (element.is_number()) return jsonenc::format_float(element.get<double>());
  return element.dump();
}

// The list is built locally, so a bad element leaves out as it was. A null clears it.
core::Status decodeStringList(const Json& value, std::optional<std::vector<std::string>>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_array()) {
    return core::fail("cannot unmarshal {} into a list of strings", value.type_name());
  }
  std::vector<std::string> strings;
  for (const Json& element : value) {
    if (!element.is_string()) {
      return core::fail("cannot unmarshal {} into a string", element.type_name());
    }
    strings.push_back(element.get<std::string>());
  }
  out = std::move(strings);
  return {};
}

}  // namespace

// NullTime

jsonenc::Value NullTime::ToJSON() const {
  if (!Valid) {
    return nullptr;
  }
  // The time is written as RFC 3339 with nanoseconds at its stored offset.
  return timetext::FormatRFC3339Nano({Time, Offset});
}

std::string NullTime::MarshalJSON() const {
  return jsonenc::encode(ToJSON());
}

core::Status NullTime::UnmarshalJSON(std::string_view json) {
  // Only the exact text "null" resets. Anything else must be a JSON string in RFC 3339 form, and
  // every failure returns before *this changes.
  if (json == "null") {
    *this = NullTime{};
    return {};
  }
  auto parsed = jsondec::Parse(json);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  if (!parsed->is_string()) {
    return core::fail("NullTime.UnmarshalJSON: input is not a JSON string: {}", json);
  }
  auto time = timetext::Parse(timetext::Layout::kRFC3339, parsed->get_ref<const std::string&>());
  if (!time) {
    return std::unexpected(time.error());
  }
  *this = NullTime{.Time = time->time, .Offset = time->offset, .Valid = true};
  return {};
}

core::Status NullTime::Scan(const util::DbValue& source) {
  if (std::holds_alternative<std::nullptr_t>(source)) {
    *this = NullTime{};
    return {};
  }
  const auto* text = std::get_if<std::string>(&source);
  if (text == nullptr) {
    return core::fail("NullTime.Scan: unsupported type {}", typeName(source));
  }
  std::string_view cut = *text;
  // Everything from the first " m=" onward is dropped before parsing; text without it is kept
  // whole.
  cut = cut.substr(0, cut.find(" m="));
  using timetext::Layout;
  // Layouts are tried in this order and the first that parses wins, with a bare date last. Only
  // text that none of them parse fails, and then *this stays unchanged.
  for (Layout layout : {Layout::kRFC3339, Layout::kDateTimeOffsetName, Layout::kDateTimeOffset,
                        Layout::kDateTimeUTC, Layout::kDateTime, Layout::kDate}) {
    if (auto time = timetext::Parse(layout, cut)) {
      *this = NullTime{.Time = time->time, .Offset = time->offset, .Valid = true};
      return {};
    }
  }
  return core::fail("NullTime.Scan: cannot parse time string {}", core::quote(cut));
}

util::DbValue NullTime::Value() const {
  if (!Valid) {
    return nullptr;
  }
  // The same text as ToJSON, so a scanned time is written back in RFC 3339 form whatever layout it
  // was read with.
  return timetext::FormatRFC3339Nano({Time, Offset});
}

// NullString

jsonenc::Value NullString::ToJSON() const {
  return Valid ? jsonenc::Value(String) : jsonenc::Value(nullptr);
}

std::string NullString::MarshalJSON() const {
  return jsonenc::encode(ToJSON());
}

core::Status NullString::UnmarshalJSON(std::string_view json) {
  auto parsed = jsondec::Parse(json);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  return unmarshalValue(*parsed);
}

// A null resets. Any other non-string fails with its generic kind name and compact JSON, such as
// "Type float64 can't be decoded to NullString: 5".
core::Status NullString::unmarshalValue(const Json& value) {
  if (value.is_null()) {
    *this = NullString{};
    return {};
  }
  if (!value.is_string()) {
    return core::fail("Type {} can't be decoded to NullString: {}", kindName(value), value.dump());
  }
  *this = NullString{.String = value.get<std::string>(), .Valid = true};
  return {};
}

// Any text, the empty one included, becomes a valid string.
void NullString::UnmarshalText(std::string_view text) {
  *this = NullString{.String = std::string(text), .Valid = true};
}

core::Status NullString::Scan(const util::DbValue& source) {
  if (std::holds_alternative<std::nullptr_t>(source)) {
    *this = NullString{};
    return {};
  }
  *this = NullString{.String = asString(source), .Valid = true};
  return {};
}

util::DbValue NullString::Value() const {
  return Valid ? util::DbValue(String) : util::DbValue(nullptr);
}

core::Status NullString::MarshalRDSAttrs(rds::RDSEncoder&) const {
  return {};
}

core::Status NullString::MarshalRDSFlags(rds::RDSEncoder& encoder, std::uint32_t extra) const {
  auto flags = rds::CreateFlagsAttributes(rds::Kind::kString, false, false, false);
  if (!flags) {
    return std::unexpected(flags.error());
  }
  // extra is ORed into the computed flags, so a caller can add bits of its own.
  encoder.WriteFlags(extra | *flags);
  return {};
}

core::Status NullString::MarshalRDSHeader(rds::RDSEncoder& encoder) const {
  if (auto flags = MarshalRDSFlags(encoder, 0); !flags) {
    return flags;
  }
  return rds::WriteInt32(encoder, 1);  // a character vector of one element
}

core::Status NullString::MarshalRDSValue(rds::RDSEncoder& encoder) const {
  // CHARSXP (9); a valid text carries the ASCII mark (64 in the levels bits),
  // a missing one is R's NA string, length -1.
  constexpr std::int32_t kCharsxp = 9;
  constexpr std::int32_t kAsciiMark = 64 << 12;
  if (!Valid) {
    if (auto written = rds::WriteInt32(encoder, kCharsxp); !written) {
      return written;
    }
    return rds::WriteInt32(encoder, -1);
  }
  // The length is written as a signed 32-bit number, so longer text fails before anything is
  // written.
  if (String.size() > static_cast<size_t>(std::numeric_limits<std::int32_t>::max())) {
    return core::fail("text of {} bytes is too long for R's serialization", String.size());
  }
  if (auto written = rds::WriteInt32(encoder, kCharsxp | kAsciiMark); !written) {
    return written;
  }
  if (auto written = rds::WriteInt32(encoder, static_cast<std::int32_t>(String.size())); !written) {
    return written;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(String.data());
  if (auto written = encoder.Write({bytes, String.size()}); !written) {
    return std::unexpected(written.error());
  }
  return {};
}

// NullInt16, NullInt32, NullInt64

jsonenc::Value NullInt16::ToJSON() const {
  return intToJSON(Int16, Valid);
}
std::string NullInt16::MarshalJSON() const {
  return jsonenc::encode(ToJSON());
}
core::Status NullInt16::UnmarshalJSON(std::string_view json) {
  return unmarshalInt(json, Int16, Valid);
}
core::Status NullInt16::Scan(const util::DbValue& source) {
  const auto* number = std::get_if<std::int64_t>(&source);
  Valid = number != nullptr;
  // Unlike NullInt32 and NullInt64, only int64 sources count, and they keep their low 16 bits:
  // 65537 becomes 1 and 40000 becomes -25536. Any other kind, null included, marks the value
  // invalid, keeps the old number and reports no error.
  if (Valid) {
    Int16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(*number & 0xFFFF));
  }
  return {};
}
util::DbValue NullInt16::Value() const {
  return intValue(Int16, Valid);
}

jsonenc::Value NullInt32::ToJSON() const {
  return intToJSON(Int32, Valid);
}
std::string NullInt32::MarshalJSON() const {
  return jsonenc::encode(ToJSON());
}
core::Status NullInt32::UnmarshalJSON(std::string_view json) {
  return unmarshalInt(json, Int32, Valid);
}
core::Status NullInt32::Scan(const util::DbValue& source) {
  // Shares the range-checked conversion with NullInt64; only the width differs.
  return scanInt(source, Int32, Valid);
}
util::DbValue NullInt32::Value() const {
  return intValue(Int32, Valid);
}

jsonenc::Value NullInt64::ToJSON() const {
  return intToJSON(Int64, Valid);
}
std::string NullInt64::MarshalJSON() const {
  return jsonenc::encode(ToJSON());
}
core::Status NullInt64::UnmarshalJSON(std::string_view json) {
  return unmarshalInt(json, Int64, Valid);
}
core::Status NullInt64::Scan(const util::DbValue& source) {
  return scanInt(source, Int64, Valid);
}
util::DbValue NullInt64::Value() const {
  return intValue(Int64, Valid);
}

// RawJSON

core::Result<jsonenc::Value> RawJSON::ToJSON() const {
  // An invalid value gives null. Valid text is parsed again and rebuilt in generic form, so object
  // keys come out sorted and numbers as floats; text that does not parse is an error.
  if (!Valid) {
    return jsonenc::Value(nullptr);
  }
  auto parsed = jsondec::Parse(String);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  return toGeneric(*parsed);
}

core::Result<std::string> RawJSON::MarshalJSON() const {
  auto value = ToJSON();
  if (!value) {
    return std::unexpected(value.error());
  }
  return jsonenc::encode(*value);
}

core::Status RawJSON::UnmarshalJSON(std::string_view json) {
  // Only the exact text "null" resets. Empty input is ignored and leaves the value as it was, and
  // anything else is stored as given, marked valid, without being checked.
  if (json == "null") {
    *this = RawJSON{};
  } else if (!json.empty()) {
    *this = RawJSON{.String = std::string(json), .Valid = true};
  }
  return {};
}

core::Status RawJSON::unmarshalValue(const Json& value) {
  if (value.is_null()) {
    *this = RawJSON{};
  } else {
    *this = RawJSON{.String = value.dump(), .Valid = true};
  }
  return {};
}

core::Status RawJSON::Scan(const util::DbValue& source) {
  if (std::holds_alternative<std::nullptr_t>(source)) {
    *this = RawJSON{};
    return {};
  }
  *this = RawJSON{.String = asString(source), .Valid = true};
  return {};
}

util::DbValue RawJSON::Value() const {
  return Valid ? util::DbValue(String) : util::DbValue(nullptr);
}

std::string RawJSON::StringValue() const {
  // An invalid value gives empty text; stored JSON string text is unquoted.
  return Valid ? UnquoteJSONString(String) : std::string();
}

std::string UnquoteJSONString(std::string_view text) {
  // Only text that starts with a quote and parses as a JSON string is decoded: "\"a\\nb\"" gives
  // a, newline, b. Plain text such as abc, or a lone quote, comes back unchanged.
  if (text.size() > 1 && text.front() == '"') {
    auto parsed = jsondec::Parse(text);
    if (parsed && parsed->is_string()) {
      return parsed->get<std::string>();
    }
  }
  return std::string(text);
}

// VariableStringArray

jsonenc::Value VariableStringArray::ToJSON() const {
  return stringsToJSON(Strings);
}

std::string VariableStringArray::MarshalJSON() const {
  return jsonenc::encode(ToJSON());
}

core::Status VariableStringArray::UnmarshalJSON(std::string_view json) {
  // A null leaves Strings as it was, not cleared.
  if (json == "null") {
    return {};
  }
  auto parsed = jsondec::Parse(json);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  return unmarshalValue(*parsed);
}

core::Status VariableStringArray::unmarshalValue(const Json& value) {
  // A single string becomes a one-element list, and an array must hold only strings. Any other
  // kind, such as a number or an object, is ignored without error and keeps Strings.
  if (value.is_string()) {
    Strings = std::vector<std::string>{value.get<std::string>()};
  } else if (value.is_array()) {
    // The list is replaced by an empty one before filling. If an element is not a string, Strings
    // keeps the elements that came before it.
    Strings.emplace().clear();
    for (const Json& element : value) {
      if (!element.is_string()) {
        return core::fail("cannot unmarshal array element {} to string", literal(element));
      }
      Strings->push_back(element.get<std::string>());
    }
  }
  return {};
}

// JSONStringArray

jsonenc::Value JSONStringArray::ToJSON() const {
  return stringsToJSON(Strings);
}

std::string JSONStringArray::MarshalJSON() const {
  return jsonenc::encode(ToJSON());
}

core::Status JSONStringArray::UnmarshalJSON(std::string_view json) {
  auto parsed = jsondec::Parse(json);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  // Unlike VariableStringArray, a single string or any other non-array kind fails here, and a null
  // clears the list.
  return decodeStringList(*parsed, Strings);
}

core::Status JSONStringArray::Scan(const util::DbValue& source) {
  // Only text and byte sources are read. Any other kind, null included, and empty text or bytes
  // clear Strings.
  std::string_view text;
  if (const auto* string = std::get_if<std::string>(&source)) {
    text = *string;
  } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) {
    text = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  if (text.empty()) {
    Strings.reset();
    return {};
  }
  return UnmarshalJSON(text);
}

// Written as the bytes of the JSON array: a missing list gives null and an empty one gives "[]".
util::DbValue JSONStringArray::Value() const {
  if (!Strings) {
    return nullptr;
  }
  const std::string json = MarshalJSON();
  return std::vector<std::uint8_t>(json.begin(), json.end());
}

}  // namespace storetypes
