/*
 * Writes integers into 10-byte zigzag-varint slots, reads slots byte by byte, and gives each field
 * type's minimum encoded size.
 */
#include "repository-snapshot-format/format.hpp"

#include <cstring>

namespace rsfformat {

void PutIntSlot(std::int64_t value, char slot[kIntSlotSize]) {
  std::memset(slot, 0, kIntSlotSize);
  // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3.
  auto zigzag = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
  int i = 0;
  // 64 bits need at most ten 7-bit groups, so the slot never overflows.
  while (zigzag >= 0x80) {
    slot[i++] = static_cast<char>(zigzag | 0x80);
    zigzag >>= 7;
  }
  slot[i] = static_cast<char>(zigzag);
}

namespace detail {

std::int64_t IntSlotValueByBytes(std::string_view slot) {
  std::uint64_t zigzag = 0;
  unsigned shift = 0;
  for (std::size_t i = 0; i < slot.size() && i < kIntSlotSize; ++i) {
    const auto b = static_cast<std::uint8_t>(slot[i]);
    if (b < 0x80) {
      // The tenth byte carries only bit 63.
      if (i == kIntSlotSize - 1 && b > 1) {
        return 0;  // more than 64 bits
      }
      zigzag |= static_cast<std::uint64_t>(b) << shift;
      return static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
    }
    zigzag |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    shift += 7;
  }
  return 0;  // the varint does not end within the slot
}

}  // namespace detail

std::int64_t MinValueSize(const IndexEntry& entry) {
  switch (entry.FieldType) {
    case kTypeString: return 4;
    case kTypeFixedString: return entry.FieldSize;
    case kTypeBool: return 1;
    // A u32 size plus a u32 count.
    case kTypeArray: return 8;
    case kTypeFloat: return 8;
    case kTypeInt: return kIntSlotSize;
    default: return 0;
  }
}

}  // namespace rsfformat
