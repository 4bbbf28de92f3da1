/*
 * Converts UUIDs between their 16 bytes and text, and reads the fields stored at fixed places in
 * those bytes. Parse accepts 32 bare hex digits, the 36-character hyphenated form, that form
 * inside one character on each side, or that form after a case-insensitive urn:uuid: prefix.
 * String and URN write the lowercase hyphenated form. The accessors take the variant, clock
 * sequence, node and timestamp from fixed byte positions, and Version() picks the timestamp
 * layout.
 */
#include "uuid/uuid.hpp"

#include <algorithm>
#include <cctype>

#include "core/text.hpp"

namespace uuid {

namespace {

// Where the hyphens of the 36-character form stand, and the first digit of each
// byte between them.
constexpr std::array<int, 4> kHyphens = {8, 13, 18, 23};
// Byte i's two digits start at kByteOffsets[i]; the offsets jump over each hyphen, so byte 4
// starts at 9, right after the hyphen at 8.
constexpr std::array<int, 16> kByteOffsets = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

// 100-nanosecond intervals between 1582-10-15 and 1970-01-01.
constexpr Time kUnixEpoch = 122192928000000000;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits as one byte, or -1.
int hexByte(std::string_view text, std::size_t at) {
  const int high = hexValue(text[at]);
  const int low = hexValue(text[at + 1]);
  // -1 when either character is not a hex digit in either case.
  return high < 0 || low < 0 ? -1 : (high << 4) | low;
}

std::uint64_t bigEndian(std::span<const std::uint8_t> data) {
  std::uint64_t value = 0;
  // Meant for at most eight bytes, which fit in the result.
  for (const std::uint8_t byte : data) value = (value << 8) | byte;
  return value;
}

core::Error invalidFormat() { return core::Error("invalid UUID format"); }

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  // Only the first argument is lowered, so the second must already be lowercase; different lengths
  // compare unequal.
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

}  // namespace

core::Result<UUID> UUID::Parse(std::string_view text) {
  UUID id;
  // Bare digits, with no hyphens; both letter cases are accepted.
  if (text.size() == 32) {
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
      const int byte = hexByte(text, 2 * i);
      if (byte < 0) return core::fail(invalidFormat());
      id.bytes[i] = static_cast<std::uint8_t>(byte);
    }
    return id;
  }
  switch (text.size()) {
    case 36: break;
    // The first and last characters are dropped without being checked, leaving the 36-character
    // form.
    case 38: text = text.substr(1, 36); break;
    case 45: {
      constexpr std::string_view kPrefix = "urn:uuid:";
      if (!equalsIgnoringASCIICase(text.substr(0, kPrefix.size()), kPrefix)) {
        return core::fail("invalid urn prefix: {}", core::quote(text.substr(0, kPrefix.size())));
      }
      text.remove_prefix(kPrefix.size());
      break;
    }
    // Any other length is refused before any digit is read.
    default: return core::fail("invalid UUID length: {}", text.size());
  }
  // Here text is exactly 36 characters, with hyphens at 8, 13, 18 and 23.
  for (const int at : kHyphens) {
    if (text[at] != '-') return core::fail(invalidFormat());
  }
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    const int byte = hexByte(text, kByteOffsets[i]);
    if (byte < 0) return core::fail(invalidFormat());
    id.bytes[i] = static_cast<std::uint8_t>(byte);
  }
  return id;
}

std::string UUID::String() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Filling with '-' sets the four hyphens, since no entry of kByteOffsets touches those
  // positions.
  std::string text(36, '-');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[kByteOffsets[i]] = kDigits[bytes[i] >> 4];
    text[kByteOffsets[i] + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::string UUID::URN() const { return "urn:uuid:" + String(); }

core::Status UUID::UnmarshalText(std::string_view text) {
  // On a parse error, bytes keeps its old value.
  CORE_ASSIGN_OR_RETURN(const UUID parsed, Parse(text));
  bytes = parsed.bytes;
  return {};
}

core::Status UUID::UnmarshalBinary(std::span<const std::uint8_t> data) {
  // Exactly 16 bytes, copied in order.
  if (data.size() != bytes.size()) {
    return core::fail("invalid UUID (got {} bytes)", data.size());
  }
  std::copy(data.begin(), data.end(), bytes.begin());
  return {};
}

Variant UUID::Variant() const {
  // The top bits of byte 8: 10 is RFC 4122, 110 Microsoft, 111 future, and a leading 0 reserved.
  const std::uint8_t top = bytes[8];
  if ((top & 0xC0) == 0x80) return Variant::kRFC4122;
  if ((top & 0xE0) == 0xC0) return Variant::kMicrosoft;
  if ((top & 0xE0) == 0xE0) return Variant::kFuture;
  return Variant::kReserved;
}

std::uint16_t UUID::ClockSequence() const {
  // Bytes 8 and 9 without the two variant bits, leaving 14 bits.
  return static_cast<std::uint16_t>(bigEndian(std::span(bytes).subspan(8, 2)) & 0x3FFF);
}

std::array<std::uint8_t, 6> UUID::NodeID() const {
  std::array<std::uint8_t, 6> node{};
  // The last six bytes, 10 to 15.
  std::copy(bytes.begin() + 10, bytes.end(), node.begin());
  return node;
}

Time UUID::Time() const {
  const std::span<const std::uint8_t> all(bytes);
  // The low 12 bits of bytes 6 and 7; their top four bits hold the version.
  const std::uint64_t low12 = bigEndian(all.subspan(6, 2)) & 0x0FFF;
  switch (Version()) {
    case 6:  // time_high (32 bits), time_mid (16), version, time_low (12)
      // 32 + 16 + 12 = 60 bits, most significant first.
      return static_cast<uuid::Time>((bigEndian(all.subspan(0, 4)) << 28) |
                                     (bigEndian(all.subspan(4, 2)) << 12) | low12);
    case 7:  // Unix milliseconds in the first 48 bits
      // Milliseconds times 10000 gives 100 ns intervals, then moved onto the 1582 epoch.
      return static_cast<uuid::Time>(bigEndian(all.subspan(0, 6))) * 10000 + kUnixEpoch;
    default:  // time_low (32 bits), time_mid (16), version, time_high (12)
      // The same 60 bits with the three parts stored in reverse order of significance.
      return static_cast<uuid::Time>(bigEndian(all.subspan(0, 4)) | (bigEndian(all.subspan(4, 2)) << 32) |
                                     (low12 << 48));
  }
}

// The first four bytes, read big-endian.
std::uint32_t UUID::ID() const { return static_cast<std::uint32_t>(bigEndian(std::span(bytes).first(4))); }

}  // namespace uuid
