/*
 * Reads the blob primitives declared in the cursor header, each taking its value from the front of
 * the viewed bytes. Uvarint and Byte consume nothing when they fail. Str consumes its length
 * prefix before it checks that length against what is left.
 */
#include "internal/wire.hpp"

namespace pyresolver::pypirsf {

const core::Error& ErrUnexpectedEnd() {
  static const core::Error err("pypirsf: unexpected end of data");
  return err;
}

// Example: the bytes 0xAC 0x02 give 0x2C | (0x02 << 7) = 44 + 256 = 300, and two bytes are
// consumed.
core::Result<std::uint64_t> Cursor::Uvarint() {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes_.size() && i < 10; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes_[i]);
    // The tenth byte starts at bit 63, so only 0 or 1 fits in 64 bits; anything larger, a set
    // continuation bit included, overflows.
    if (i == 9 && byte > 1) {
      return core::fail("pypirsf: uvarint overflows 64 bits");
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      bytes_.remove_prefix(i + 1);
      return value;
    }
  }
  if (bytes_.size() >= 10) {
    return core::fail("pypirsf: uvarint overflows 64 bits");
  }
  // Leaving the loop means the bytes ran out before a byte without the continuation bit.
  return core::fail(ErrUnexpectedEnd());
}

core::Result<std::uint8_t> Cursor::Byte() {
  if (bytes_.empty()) {
    return core::fail(ErrUnexpectedEnd());
  }
  const auto byte = static_cast<std::uint8_t>(bytes_.front());
  bytes_.remove_prefix(1);
  return byte;
}

core::Result<std::string_view> Cursor::Str() {
  CORE_ASSIGN_OR_RETURN(const std::uint64_t length, Uvarint());
  // The length is compared as 64 bits before the narrowing casts below, so a huge length fails
  // here rather than being truncated.
  if (length > bytes_.size()) {
    return core::fail("pypirsf: string length {} exceeds {} bytes remaining", length, bytes_.size());
  }
  const std::string_view text = bytes_.substr(0, static_cast<std::size_t>(length));
  bytes_.remove_prefix(static_cast<std::size_t>(length));
  return text;
}

}  // namespace pyresolver::pypirsf
