#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "jsonenc/jsonenc.hpp"
#include "util/plain_version.hpp"
#include "uuid/uuid.hpp"

namespace storetypes {

// A UUID that may be missing. It carries every operation of the UUID (its text
// and binary forms, version, variant, time fields), none of which looks at
// Valid. The zero value is not valid and all zero.
struct GUID : uuid::UUID {
  bool Valid = false;

  // Database form: the 36-character text when valid, else the empty text (not NULL).
  util::DbValue Value() const;
  // The empty text changes nothing. Otherwise: NULL and an empty byte string
  // keep the bytes, sixteen bytes are taken as they are, other bytes and text
  // are parsed as UUID text, and other kinds fail; on success the GUID becomes
  // valid, on failure nothing changes.
  core::Status Scan(const util::DbValue& source);

  // A JSON string: the 36-character text, or empty when not valid (not null).
  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;
  // A JSON string (null reads as empty): empty changes nothing; otherwise UUID
  // text that sets the bytes and makes the GUID valid. A failure changes nothing.
  core::Status UnmarshalJSON(std::string_view json);

  // The self-describing binary form: a record {"Guid": the 36-character text
  // (also when not valid), "Valid": the flag} in CBOR, whose map keys describe
  // the record.
  std::string GobEncode() const;
  // Reads that form. Valid becomes the decoded flag; when it is set, the text
  // is parsed into the bytes, which a parse failure leaves all zero and
  // reports. A record that does not decode fails and changes nothing.
  core::Status GobDecode(std::string_view bytes);

  friend bool operator==(const GUID&, const GUID&) = default;
};

}  // namespace storetypes
