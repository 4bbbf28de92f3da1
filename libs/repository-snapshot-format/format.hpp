#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The snapshot-file layout. All integers are little-endian; sizes and counts are
// unsigned 32-bit. A file is a header (in version 2 preceded by a three-byte
// magic) holding the field index, then records, each a u32 size that counts
// itself followed by the values of the index's fields in order.
namespace rsfformat {

// The first bytes of a version-2 file; a file that does not begin with them is version 1.
inline constexpr std::string_view kMagic{"\x00\x08\x32", 3};

// Field type codes of index entries.
inline constexpr std::int64_t kTypeString = 1;       // u32 length, then the bytes
inline constexpr std::int64_t kTypeFixedString = 2;  // exactly the entry's fixed size
inline constexpr std::int64_t kTypeBool = 3;         // one byte, 1 = true
inline constexpr std::int64_t kTypeArray = 4;        // u32 size, u32 count, key block, elements
inline constexpr std::int64_t kTypeFloat = 6;        // IEEE 754 double
inline constexpr std::int64_t kTypeInt = 7;          // 10-byte zigzag varint slot

// Element kind codes, the subfield type of a version-2 array entry.
inline constexpr std::int64_t kKindBool = 1;
inline constexpr std::int64_t kKindInt = 2;  // the machine word, 64 bits
inline constexpr std::int64_t kKindInt8 = 3;
inline constexpr std::int64_t kKindInt16 = 4;
inline constexpr std::int64_t kKindInt32 = 5;
inline constexpr std::int64_t kKindInt64 = 6;
inline constexpr std::int64_t kKindFloat32 = 13;
inline constexpr std::int64_t kKindFloat64 = 14;
inline constexpr std::int64_t kKindFixedArray = 17;
inline constexpr std::int64_t kKindList = 23;
inline constexpr std::int64_t kKindString = 24;
inline constexpr std::int64_t kKindRecord = 25;

// Index types of a keyed array's key in a version-2 index.
inline constexpr std::int64_t kKeyString = 24;
inline constexpr std::int64_t kKeyInt = 6;

inline constexpr std::int64_t kIntSlotSize = 10;
inline constexpr std::int64_t kMaxSize = 0xFFFFFFFF;

// The 10-byte slot of an integer: zigzag, then base-128 groups least significant
// first, zero-padded.
void PutIntSlot(std::int64_t value, char slot[kIntSlotSize]);

namespace detail {
// The value of a slot byte by byte: a varint longer than 8 bytes, or a short slot.
std::int64_t IntSlotValueByBytes(std::string_view slot);
}  // namespace detail

// The value of a 10-byte slot; 0 when the varint does not end within the slot or
// overflows 64 bits. Inline: records hold millions of them.
[[gnu::always_inline]] inline std::int64_t IntSlotValue(std::string_view slot) {
  if (slot.size() >= 8) {
    // A varint that ends within the first 8 bytes (56 bits, every real size and
    // time) is read from one load: its 7-bit groups are packed by halves.
    std::uint64_t word;
    std::memcpy(&word, slot.data(), 8);
    if (const std::uint64_t ends = ~word & 0x8080808080808080u; ends != 0) {
      std::uint64_t x = word & (ends ^ (ends - 1)) & 0x7F7F7F7F7F7F7F7Fu;  // the bytes up to the last
      x = (x & 0x007F007F007F007Fu) | ((x & 0x7F007F007F007F00u) >> 1);
      x = (x & 0x00003FFF00003FFFu) | ((x & 0x3FFF00003FFF0000u) >> 2);
      const std::uint64_t zigzag = (x & 0x000000000FFFFFFFu) | ((x & 0x0FFFFFFF00000000u) >> 4);
      return static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
    }
  }
  return detail::IntSlotValueByBytes(slot);
}

// The values of two adjacent slots, as IntSlotValue reads each: where both
// varints end within their first 8 bytes, decoded side by side in one vector
// register (elements hold millions of size and time pairs).
[[gnu::always_inline]] inline void IntSlotPairValues(const char* slots, std::int64_t& first,
                                                     std::int64_t& second) {
  using Pair = std::uint64_t __attribute__((vector_size(16)));
  std::uint64_t words[2];
  std::memcpy(&words[0], slots, 8);
  std::memcpy(&words[1], slots + kIntSlotSize, 8);
  const Pair word{words[0], words[1]};
  const Pair ends = ~word & 0x8080808080808080u;
  if (ends[0] != 0 && ends[1] != 0) {
    Pair x = word & (ends ^ (ends - 1)) & 0x7F7F7F7F7F7F7F7Fu;
    x = (x & 0x007F007F007F007Fu) | ((x & 0x7F007F007F007F00u) >> 1);
    x = (x & 0x00003FFF00003FFFu) | ((x & 0x3FFF00003FFF0000u) >> 2);
    const Pair zigzag = (x & 0x000000000FFFFFFFu) | ((x & 0x0FFFFFFF00000000u) >> 4);
    const Pair value = (zigzag >> 1) ^ -(zigzag & 1);
    first = static_cast<std::int64_t>(value[0]);
    second = static_cast<std::int64_t>(value[1]);
    return;
  }
  first = IntSlotValue(std::string_view(slots, kIntSlotSize));
  second = IntSlotValue(std::string_view(slots + kIntSlotSize, kIntSlotSize));
}

struct IndexEntry;
using Index = std::vector<IndexEntry>;

// One field of the index. Version-1 files leave Indexed, IndexSize, IndexType and
// SubfieldType at zero.
struct IndexEntry {
  std::string FieldName;
  std::int64_t FieldType = 0;
  std::int64_t FieldSize = 0;  // the width of a fixed string
  bool Indexed = false;        // a version-2 array that carries a key block
  std::int64_t IndexSize = 0;
  std::int64_t IndexType = 0;
  std::int64_t SubfieldType = 0;
  Index Subfields = {};

  bool operator==(const IndexEntry&) const = default;
};

// Bytes a value of this entry occupies at least (a keyed array's key block not counted).
std::int64_t MinValueSize(const IndexEntry& entry);

}  // namespace rsfformat
