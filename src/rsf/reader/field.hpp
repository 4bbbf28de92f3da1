#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/error.hpp"
#include "repository-snapshot-format/reader.hpp"

namespace rsf {

// Paths the readers seek and skip to: a record's snapshots array, and the start
// of a record, before its first field.
inline constexpr std::string_view kSnapshots[] = {"snapshots"};
inline constexpr std::string_view kBeforeFirstField[] = {""};

// A field that a reader reads as a value of field type `type` (and, for a fixed
// string, `width` bytes wide), resolved once: the path, or the error that the
// file does not hold the field so ("field not found" when it lacks it).
core::Result<rsfformat::FieldRef> RequireField(const rsfformat::Reader& fields, rsfformat::Path path,
                                               std::int64_t type, std::int64_t width = 0);
inline core::Result<rsfformat::FieldRef> RequireField(const rsfformat::Reader& fields,
                                                      std::initializer_list<std::string_view> path,
                                                      std::int64_t type, std::int64_t width = 0) {
  return RequireField(fields, rsfformat::Path(path.begin(), path.size()), type, width);
}

// The snapshots array with its key block of `key_width`-byte keys. A version-2
// index says how the array is keyed, and must say so.
core::Result<rsfformat::FieldRef> RequireKeyedArray(const rsfformat::Reader& fields,
                                                    std::initializer_list<std::string_view> path,
                                                    std::int64_t key_width);

// Moves the field reader to a field resolved by RequireField, or fails as that did.
inline core::Status AdvanceTo(rsfformat::Reader& fields, rsfformat::ByteSource& src,
                              const core::Result<rsfformat::FieldRef>& field) {
  if (!field) return std::unexpected(field.error());
  return fields.AdvanceTo(src, *field);
}

// Moves to a string field resolved by RequireField and reads it.
inline core::Result<std::string_view> ReadStringAt(rsfformat::Reader& fields, rsfformat::ByteSource& src,
                                                   const core::Result<rsfformat::FieldRef>& field) {
  CORE_TRY(AdvanceTo(fields, src, field));
  return fields.ReadStringField(src);
}

// Moves to an array resolved by RequireField and reads its head: its element count.
inline core::Result<std::int64_t> ReadArrayHead(rsfformat::Reader& fields, rsfformat::ByteSource& src,
                                                const core::Result<rsfformat::FieldRef>& field) {
  CORE_TRY(AdvanceTo(fields, src, field));
  CORE_TRY(fields.ReadSizeField(src));
  return fields.ReadSizeField(src);
}

}  // namespace rsf
