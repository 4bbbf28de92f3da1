#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"
#include "rds/rds.hpp"
#include "timetext/timetext.hpp"
#include "util/plain_version.hpp"

// Values of database rows and JSON documents that may be missing. Each is a
// value and a validity flag (or a list that may be absent) with four forms:
// JSON out (ToJSON, MarshalJSON: the JSON writer's default text), JSON in
// (UnmarshalJSON of the raw JSON text), database in (Scan) and out (Value).
// When a value is not valid its other fields are ignored on output. Failed
// input leaves the value as it was unless said otherwise.
namespace storetypes {

// A point in time or nothing. Offset is the UTC offset the time was read in;
// JSON output renders the time in it.
struct NullTime {
  timetext::Time Time{};
  std::chrono::seconds Offset{0};
  bool Valid = false;

  // null, or the time in RFC 3339 with as many fraction digits as needed.
  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;
  // Exactly "null": not valid and the zero time; a JSON string in RFC 3339.
  core::Status UnmarshalJSON(std::string_view json);

  // NULL gives the zero value. Text loses a " m=..." clock suffix and is read as
  // RFC 3339, "2006-01-02 15:04:05.999 -0700 MST", "2006-01-02 15:04:05-07:00",
  // "2006-01-02T15:04:05Z", "2006-01-02 15:04:05" (UTC) or a date (midnight UTC).
  core::Status Scan(const util::DbValue& source);
  // The database form: the time's RFC 3339 text (which Scan reads back), or NULL.
  util::DbValue Value() const;

  // Same validity and the same instant, whatever the offsets.
  bool Equal(const NullTime& other) const { return Valid == other.Valid && Time == other.Time; }
};

// A text or nothing.
struct NullString {
  std::string String;
  bool Valid = false;

  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;
  // null: not valid; a JSON string: valid; anything else fails with
  // "Type <kind> can't be decoded to NullString: <json>".
  core::Status UnmarshalJSON(std::string_view json);
  // The same for a value already decoded from a larger document.
  template <std::same_as<jsondec::Json> Json>
  core::Status UnmarshalJSON(const Json& value) {
    return unmarshalValue(value);
  }
  // Always valid: the bytes as text.
  void UnmarshalText(std::string_view text);

  // NULL: not valid; text and bytes as they are, numbers in decimal, booleans as
  // true or false.
  core::Status Scan(const util::DbValue& source);
  util::DbValue Value() const;

  // The RDS form: a character vector of one element, NA when not valid.
  core::Status MarshalRDSAttrs(rds::RDSEncoder& encoder) const;
  core::Status MarshalRDSFlags(rds::RDSEncoder& encoder, std::uint32_t extra) const;
  core::Status MarshalRDSHeader(rds::RDSEncoder& encoder) const;
  core::Status MarshalRDSValue(rds::RDSEncoder& encoder) const;

 private:
  core::Status unmarshalValue(const jsondec::Json& value);
};
static_assert(rds::Marshaler<NullString>);

// An integer of a fixed width or nothing. JSON: exactly "null" reads as not
// valid and 0, an integral JSON number in range as valid, anything else fails
// with "Can't decode '<json>' to NullInt32: <reason>". Database: the number
// widened to 64 bits, or NULL.
struct NullInt16 {
  std::int16_t Int16 = 0;
  bool Valid = false;

  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;
  core::Status UnmarshalJSON(std::string_view json);
  // A 64-bit integer gives its low 16 bits, valid; anything else, NULL included,
  // clears Valid only. Never fails.
  core::Status Scan(const util::DbValue& source);
  util::DbValue Value() const;
};

struct NullInt32 {
  std::int32_t Int32 = 0;
  bool Valid = false;

  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;
  core::Status UnmarshalJSON(std::string_view json);
  // NULL: not valid and 0; integers (range-checked), decimal text and integral
  // floats convert; anything else fails and changes nothing.
  core::Status Scan(const util::DbValue& source);
  util::DbValue Value() const;
};

struct NullInt64 {
  std::int64_t Int64 = 0;
  bool Valid = false;

  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;
  core::Status UnmarshalJSON(std::string_view json);
  // As NullInt32::Scan.
  core::Status Scan(const util::DbValue& source);
  util::DbValue Value() const;
};

// A JSON value kept as its raw text, or nothing.
struct RawJSON {
  std::string String;
  bool Valid = false;

  // The stored text decoded and encoded again: compact, object keys in byte
  // order, numbers as 64-bit floats. Fails when the stored text is no JSON.
  core::Result<jsonenc::Value> ToJSON() const;
  core::Result<std::string> MarshalJSON() const;
  // Exactly "null": not valid; empty input: no change; anything else is stored
  // byte for byte and makes the value valid.
  core::Status UnmarshalJSON(std::string_view json);
  // The same for a value already decoded from a larger document, stored in
  // compact form (its output form is the same as the original text's).
  template <std::same_as<jsondec::Json> Json>
  core::Status UnmarshalJSON(const Json& value) {
    return unmarshalValue(value);
  }

  core::Status Scan(const util::DbValue& source);
  util::DbValue Value() const;

  // Not valid: empty; valid: UnquoteJSONString of the raw text.
  std::string StringValue() const;

 private:
  core::Status unmarshalValue(const jsondec::Json& value);
};

// A list of texts whose JSON form may also be one bare text.
struct VariableStringArray {
  std::optional<std::vector<std::string>> Strings;

  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;
  // null: no change; an array of strings replaces the list (a non-string element
  // fails after the strings before it were kept); a string gives a list of it;
  // other JSON values change nothing.
  core::Status UnmarshalJSON(std::string_view json);
  // The same for a value already decoded from a larger document.
  template <std::same_as<jsondec::Json> Json>
  core::Status UnmarshalJSON(const Json& value) {
    return unmarshalValue(value);
  }

 private:
  core::Status unmarshalValue(const jsondec::Json& value);
};

// A list of texts stored in a database column as JSON text; absent differs
// from empty.
struct JSONStringArray {
  std::optional<std::vector<std::string>> Strings;

  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;
  core::Status UnmarshalJSON(std::string_view json);

  // Non-empty text or bytes are decoded as JSON (null gives an absent list);
  // anything else gives an absent list.
  core::Status Scan(const util::DbValue& source);
  // NULL for an absent list, else the JSON array as bytes.
  util::DbValue Value() const;
};

// The text decoded as a JSON string when it is longer than one character and
// begins with a double quote and decodes; otherwise the text unchanged.
std::string UnquoteJSONString(std::string_view text);

}  // namespace storetypes
