#include "repository-snapshot-format/format.hpp"

#include <cstring>

namespace rsfformat {

void PutIntSlot(std::int64_t value, char slot[kIntSlotSize]) {
  std::memset(slot, 0, kIntSlotSize);
  auto zigzag = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
  int i = 0;
  while (zigzag >= 0x80) {
    slot[i++] = static_cast<char>(zigzag | 0x80);
    zigzag >>= 7;
  }
  slot[i] = static_cast<char>(zigzag);
}

std::int64_t MinValueSize(const IndexEntry& entry) {
  switch (entry.FieldType) {
    case kTypeString: return 4;
    case kTypeFixedString: return entry.FieldSize;
    case kTypeBool: return 1;
    case kTypeArray: return 8;
    case kTypeFloat: return 8;
    case kTypeInt: return kIntSlotSize;
    default: return 0;
  }
}

}  // namespace rsfformat
