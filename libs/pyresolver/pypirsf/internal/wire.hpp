#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"

// The primitives of the dependency blobs: unsigned LEB128 integers, single
// bytes and length-prefixed byte strings, read from a run of bytes in memory.
namespace pyresolver::pypirsf {

// "pypirsf: unexpected end of data": a value runs past the end of its blob.
const core::Error& ErrUnexpectedEnd();

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Remaining() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }

  // At most ten bytes, seven bits each, low group first; values past 2^64-1 fail.
  core::Result<std::uint64_t> Uvarint();
  core::Result<std::uint8_t> Byte();
  // A uvarint length, then that many bytes, viewed in place.
  core::Result<std::string_view> Str();

  // What a count of items of at least `item_size` bytes each can hold in the
  // bytes left: lists are pre-sized to this, never to a count read from the data.
  std::size_t Fit(std::uint64_t count, std::size_t item_size = 1) const {
    const std::uint64_t room = Remaining() / item_size;
    return static_cast<std::size_t>(count < room ? count : room);
  }

 private:
  std::string_view bytes_;
};

}  // namespace pyresolver::pypirsf
