#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace rsfformat {

// The end of the bytes was reached before a read took anything. At a record
// boundary this is the normal end of a snapshot file; anywhere else it means the
// file was cut short. Compare with core::is().
const core::Error& EndOfFile();

// The end of the bytes was reached in the middle of a value.
const core::Error& UnexpectedEndOfFile();

// Reads and skips through a run of bytes held in memory (a mapped file, a range
// of one, or a buffer). Errors name the file offset at which they occurred: the
// offset of the run's first byte is given at construction.
class ByteSource {
 public:
  ByteSource() = default;
  explicit ByteSource(std::string_view bytes, std::int64_t base_offset = 0)
      : bytes_(bytes), base_(base_offset) {}

  // Exactly n bytes, viewed in place. With nothing left it fails with EndOfFile();
  // with fewer than n left with UnexpectedEndOfFile(), consuming nothing. Zero
  // bytes read as empty anywhere, even past the end after a Seek; a negative n fails.
  core::Result<std::string_view> Read(std::int64_t n) {
    if (n == 0) {
      return std::string_view();
    }
    if (n > 0 && n <= Remaining()) {
      const std::string_view taken =
          bytes_.substr(static_cast<std::size_t>(pos_), static_cast<std::size_t>(n));
      pos_ += n;
      return taken;
    }
    return std::unexpected(n < 0 ? negativeCount(n) : shortRead(n));
  }

  // At least one and at most n bytes (n > 0); EndOfFile() when nothing is left.
  core::Result<std::string_view> ReadSome(std::int64_t n);

  // Skips n bytes, failing like Read() when fewer are left; a negative n fails.
  core::Status Discard(std::int64_t n) {
    if (n >= 0 && n <= Remaining()) {
      pos_ += n;
      return {};
    }
    return std::unexpected(n < 0 ? negativeCount(n) : shortRead(n));
  }

  // Moves to `offset`, counted from the first byte of the run, and returns it.
  // An offset past the end is allowed (reads there find the end of file).
  core::Result<std::int64_t> Seek(std::int64_t offset);

  // The file offset of the next byte.
  std::int64_t Offset() const { return base_ + pos_; }

  // The bytes left, viewed in place; nothing is consumed.
  std::string_view Peek() const {
    return Remaining() > 0 ? bytes_.substr(static_cast<std::size_t>(pos_)) : std::string_view();
  }

  std::int64_t Remaining() const {
    const std::int64_t left = static_cast<std::int64_t>(bytes_.size()) - pos_;
    return left > 0 ? left : 0;
  }

 private:
  core::Error shortRead(std::int64_t wanted) const;
  core::Error negativeCount(std::int64_t n) const;

  std::string_view bytes_;
  std::int64_t pos_ = 0;
  std::int64_t base_ = 0;
};

// A whole file mapped read-only into memory; an empty file maps to no bytes.
// The file must not shrink while it is mapped. It stays open, so that its bytes
// can also be copied out with ReadAt.
class MappedFile {
 public:
  static core::Result<MappedFile> Open(const std::filesystem::path& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {data_, size_}; }

  // Copies out.size() bytes from `offset` on, which must lie within the file,
  // without touching the mapping: on some virtual machines the first touch of a
  // mapped page costs more than copying it, and only one thread at a time pays
  // it. Safe from several threads at once.
  core::Status ReadAt(std::int64_t offset, std::span<char> out) const;

 private:
  MappedFile(int fd, const char* data, std::size_t size) : fd_(fd), data_(data), size_(size) {}

  int fd_ = -1;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace rsfformat
