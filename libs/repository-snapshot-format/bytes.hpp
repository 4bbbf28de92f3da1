#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace rsfformat {

// The end of the bytes was reached before a read took anything. At a record
// boundary this is the normal end of a snapshot file; anywhere else it means the
// file was cut short. Compare with core::is().
const core::Error& EndOfFile();

// The end of the bytes was reached in the middle of a value.
const core::Error& UnexpectedEndOfFile();

// The size, counting its own four bytes, of the record at file offset `offset`,
// read from `head`, the record's first bytes (at least four when the file holds
// four), with `left` bytes from the offset to the end of the file. A size field
// cut short, a size smaller than the field and a record that runs past the end
// of the file are damage of the record, named by the file `file` (left out when
// empty) and the offset; the first and the last are unexpected ends of the file
// (UnexpectedEndOfFile()).
core::Result<std::int64_t> RecordSize(std::string_view file, std::int64_t offset, std::string_view head,
                                      std::int64_t left);

// Reads and skips through a run of bytes held in memory (a mapped file, a range
// of one, or a buffer). Errors name the file offset at which they occurred: the
// offset of the run's first byte is given at construction, with the name of the
// file for the errors about its records.
//
// A record is read between StartRecord() and the next StartRecord() or Seek():
// its reads, skips and bytes left stop at its end, so that no field of it is
// ever read from the bytes after it, and the end of the file is never met
// inside it. Only StartRecord() finds the end of the file.
class ByteSource {
 public:
  ByteSource() = default;
  explicit ByteSource(std::string_view bytes, std::int64_t base_offset = 0, std::string_view file_name = {})
      : bytes_(bytes), base_(base_offset), name_(file_name), end_(static_cast<std::int64_t>(bytes.size())) {}

  // Exactly n bytes, viewed in place. With nothing left it fails with EndOfFile();
  // with fewer than n left with UnexpectedEndOfFile(), consuming nothing; inside
  // a record both are damage of the record (UnexpectedEndOfFile()). Zero bytes
  // read as empty anywhere, even past the end after a Seek; a negative n fails.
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

  // Moves to `offset`, counted from the first byte of the run, and returns it;
  // no record is read any more. An offset past the end is allowed (reads there
  // find the end of file).
  core::Result<std::int64_t> Seek(std::int64_t offset);

  // Starts the record at the position: reads its u32 size, which counts its own
  // four bytes, and returns it. With no byte left, at the end of the file, fails
  // with EndOfFile(); anything else that keeps a record from starting here is
  // its damage (see RecordSize()).
  core::Result<std::int64_t> StartRecord();

  // An error about damage found at the position, naming the file (when it has a
  // name) and the record being read (when one is): "<file>: record at offset
  // <offset>: <what>". Every error of the source is made so, the end of the
  // file too.
  core::Error Damage(std::string_view what) const;
  // The same for an error made elsewhere, such as a sentinel's wrapper, which
  // stays reachable through it.
  core::Error Damage(core::Error what) const;

  // The name of the file, which its errors give; empty for an unnamed run.
  std::string_view Name() const { return name_; }

  // The file offset of the next byte.
  std::int64_t Offset() const { return base_ + pos_; }

  // The bytes left, viewed in place; nothing is consumed.
  std::string_view Peek() const {
    const std::int64_t left = Remaining();
    return left > 0 ? bytes_.substr(static_cast<std::size_t>(pos_), static_cast<std::size_t>(left))
                    : std::string_view();
  }

  // The bytes left: to the end of the record being read, or of the run.
  std::int64_t Remaining() const {
    const std::int64_t left = end_ - pos_;
    return left > 0 ? left : 0;
  }

 private:
  core::Error shortRead(std::int64_t wanted) const;
  core::Error negativeCount(std::int64_t n) const;

  std::string_view bytes_;
  std::int64_t pos_ = 0;
  std::int64_t base_ = 0;
  std::string_view name_;
  std::int64_t record_ = -1;  // where the record being read starts; -1 between records
  std::int64_t end_ = 0;      // where reads stop: the end of that record, or of the run
};

// Who names a file in the errors about its bytes: its reader, or a caller
// whose own message names the file already, so that no message names it twice.
enum class Naming { kByReader, kByCaller };

// A whole file mapped read-only into memory; an empty file maps to no bytes.
// The file must not shrink while it is mapped. It stays open, so that its bytes
// can also be copied out with ReadAt.
class MappedFile {
 public:
  static core::Result<MappedFile> Open(const std::filesystem::path& path, Naming naming = Naming::kByReader);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {data_, size_}; }
  // The name that the errors about the file's bytes give it: the path it was
  // opened by; empty for no file, or when the caller names it (Naming::kByCaller).
  const std::string& name() const { return name_; }
  // The name for the errors of a reader whose caller may name the file itself:
  // name(), or none when `naming` leaves it to the caller.
  std::string_view NameFor(Naming naming) const {
    return naming == Naming::kByReader ? std::string_view(name_) : std::string_view();
  }

  // Copies out.size() bytes from `offset` on, which must lie within the file,
  // without touching the mapping: on some virtual machines the first touch of a
  // mapped page costs more than copying it, and only one thread at a time pays
  // it. Safe from several threads at once.
  core::Status ReadAt(std::int64_t offset, std::span<char> out) const;

 private:
  MappedFile(std::string name, int fd, const char* data, std::size_t size)
      : name_(std::move(name)), fd_(fd), data_(data), size_(size) {}

  std::string name_;
  int fd_ = -1;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace rsfformat
