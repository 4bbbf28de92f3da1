#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

// UUIDs as RFC 9562 lays them out: sixteen bytes in network order, their text
// forms, and the fields that the time-based and DCE security versions keep in
// them.
namespace uuid {

// The layout family of a UUID, from the top bits of byte 8.
enum class Variant : std::uint8_t {
  kInvalid = 0,
  kRFC4122 = 1,    // 10x
  kReserved = 2,   // 0xx: NCS backward compatibility
  kMicrosoft = 3,  // 110
  kFuture = 4,     // 111
};

// 100-nanosecond intervals since 1582-10-15 00:00 UTC, the epoch of the
// Gregorian calendar that time-based UUIDs count from.
using Time = std::int64_t;

class UUID {
 public:
  std::array<std::uint8_t, 16> bytes{};

  // Reads the text forms: 36 characters "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  // the same inside one more character on each side ("{...}", the outer
  // characters unchecked); "urn:uuid:" (any case) before it; or 32 bare
  // hexadecimal digits. Digits may be of either case.
  static core::Result<UUID> Parse(std::string_view text);

  // The 36-character form in lower case.
  std::string String() const;
  // "urn:uuid:" and the 36-character form.
  std::string URN() const;

  // The 36-character form, and its reader (Parse); a failure changes nothing.
  std::string MarshalText() const { return String(); }
  core::Status UnmarshalText(std::string_view text);
  // The sixteen bytes, and their reader: exactly sixteen bytes, or a failure
  // that changes nothing.
  std::array<std::uint8_t, 16> MarshalBinary() const { return bytes; }
  core::Status UnmarshalBinary(std::span<const std::uint8_t> data);

  // The high four bits of byte 6.
  int Version() const { return bytes[6] >> 4; }
  uuid::Variant Variant() const;
  // The low 14 bits of bytes 8 and 9 (big-endian).
  std::uint16_t ClockSequence() const;
  // Bytes 10 to 15.
  std::array<std::uint8_t, 6> NodeID() const;
  // The timestamp: the layout of version 6 or the Unix milliseconds of version 7
  // (converted to the scale of Time), else the layout of version 1.
  uuid::Time Time() const;
  // Bytes 0 to 3 (big-endian) and byte 9: the DCE security identifier and domain.
  std::uint32_t ID() const;
  std::uint8_t Domain() const { return bytes[9]; }

  friend bool operator==(const UUID&, const UUID&) = default;
};

}  // namespace uuid
