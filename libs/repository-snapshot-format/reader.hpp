#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "core/error.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/format.hpp"

namespace rsfformat {

// A path component names no entry of its list.
const core::Error& FieldNotFound();

// A field path, outermost name first: {"snapshots", "files", "version"}. An empty
// last name stands before the first field of the list at that depth.
using Path = std::span<const std::string_view>;

// The largest index a file may declare. Real indexes take a few hundred bytes;
// every byte of one costs some 25 bytes of memory once read.
inline constexpr std::int64_t kMaxIndexSize = 1 << 20;

// A path looked up in an index once (Reader::Resolve): moving to it compares no
// names. It stays valid for every reader whose index has the same shape.
class FieldRef {
 private:
  friend class Reader;

  // One component: the entry it names in its list (the first entry for an empty
  // name, which as the last component stands before that entry).
  struct Step {
    std::int32_t entry = 0;
    bool empty = false;
  };
  using Steps = absl::InlinedVector<Step, 4>;

  Steps steps_;
};

// The field reader: walks records field by field, skipping what lies between
// the fields asked for by the types in the index. It reads from the source that
// each operation is given and counts what it consumed (Pos); every byte of a
// record must pass through it. String values are views into the source's bytes.
class Reader {
 public:
  // Reads the header and all index entries; remembers the version, the index
  // (an empty one after a failure) and the name of the source's file, which
  // every error of the reader gives. An index larger than kMaxIndexSize is
  // refused.
  core::Result<Index> ReadIndex(ByteSource& src);

  // Names the file whose index this is on an error about its content, once
  // (core::InFile).
  core::Error NameFile(core::Error err) const { return core::InFile(name_, std::move(err)); }

  // Looks a path up in the index; "field not found" when a name is not there.
  core::Result<FieldRef> Resolve(Path path) const;
  core::Result<FieldRef> Resolve(std::initializer_list<std::string_view> path) const {
    return Resolve(Path(path.begin(), path.size()));
  }

  // The index entry of the field a path names; none for an empty last name or a
  // path of another index.
  const IndexEntry* Entry(const FieldRef& path) const;

  // Skips the fields between the current path and `path`, which becomes current.
  // A field at or before the current one skips nothing.
  core::Status AdvanceTo(ByteSource& src, const FieldRef& path);
  core::Status AdvanceTo(ByteSource& src, Path path);
  core::Status AdvanceTo(ByteSource& src, std::initializer_list<std::string_view> path) {
    return AdvanceTo(src, Path(path.begin(), path.size()));
  }

  // Skips the rest of the current array element. The current path becomes
  // `path`, or without one the current path with its last name made empty.
  core::Status AdvanceToNextElement(ByteSource& src);
  core::Status AdvanceToNextElement(ByteSource& src, const FieldRef& path);
  core::Status AdvanceToNextElement(ByteSource& src, Path path);
  core::Status AdvanceToNextElement(ByteSource& src, std::initializer_list<std::string_view> path) {
    return AdvanceToNextElement(src, Path(path.begin(), path.size()));
  }

  // Drops n bytes; with a path, it becomes current.
  core::Status Discard(std::int64_t n, ByteSource& src);
  core::Status Discard(std::int64_t n, ByteSource& src, const FieldRef& path);
  core::Status Discard(std::int64_t n, ByteSource& src, Path path);
  core::Status Discard(std::int64_t n, ByteSource& src, std::initializer_list<std::string_view> path) {
    return Discard(n, src, Path(path.begin(), path.size()));
  }

  std::int64_t Pos() const { return pos_; }

  // One byte: true only when it is 1.
  core::Result<bool> ReadBoolField(ByteSource& src) {
    auto bytes = src.Read(1);
    if (!bytes) return std::unexpected(bytes.error());
    pos_ += 1;
    return (*bytes)[0] == 1;
  }

  core::Result<std::string_view> ReadFixedStringField(std::int64_t n, ByteSource& src) {
    auto bytes = src.Read(n);
    if (!bytes) return bytes;
    pos_ += n;
    return bytes;
  }

  core::Result<double> ReadFloatField(ByteSource& src) {
    auto bytes = src.Read(8);
    if (!bytes) return std::unexpected(bytes.error());
    pos_ += 8;
    double value;
    std::memcpy(&value, bytes->data(), 8);
    return value;
  }

  core::Result<std::int64_t> ReadIntField(ByteSource& src) {
    auto bytes = src.Read(kIntSlotSize);
    if (!bytes) return std::unexpected(bytes.error());
    pos_ += kIntSlotSize;
    return IntSlotValue(*bytes);
  }

  // Starts the record at the source's position (ByteSource::StartRecord): its
  // size, counting the size field. Only an end of the file met here, with no
  // byte left, is the end of the records (EndOfFile()); from here on the reads
  // stay within the record, and anything cut short is its damage.
  core::Result<std::int64_t> StartRecord(ByteSource& src) {
    auto size = src.StartRecord();
    if (size) pos_ += 4;
    return size;
  }

  // One u32.
  core::Result<std::int64_t> ReadSizeField(ByteSource& src) {
    auto bytes = src.Read(4);
    if (!bytes) return std::unexpected(bytes.error());
    pos_ += 4;
    return LoadU32(bytes->data());
  }

  // A u32 length, then that many bytes.
  core::Result<std::string_view> ReadStringField(ByteSource& src) {
    auto length = ReadSizeField(src);
    if (!length) return std::unexpected(length.error());
    return ReadFixedStringField(*length, src);
  }

  // Seeks the source to `offset`; the position becomes what the seek returns and
  // the current path becomes `path` (empty without one), even when the seek fails.
  core::Status Seek(std::int64_t offset, ByteSource& src, Path path = {});
  core::Status Seek(std::int64_t offset, ByteSource& src, const FieldRef& path);
  core::Status Seek(std::int64_t offset, ByteSource& src, std::initializer_list<std::string_view> path) {
    return Seek(offset, src, Path(path.begin(), path.size()));
  }

  // Skips one value of the entry's type.
  core::Status SkipValue(ByteSource& src, const IndexEntry& entry);

  // Takes the index that another reader read, and the name of its file, as a
  // second reader of the same file does.
  void ShareIndex(const Reader& other) {
    index_ = other.index_;
    index_version_ = other.index_version_;
    name_ = other.name_;
  }
  const Index& GetIndex() const { return index_; }

  // 1 or 2 after ReadIndex, 0 before.
  std::int64_t IndexVersion() const { return index_version_; }

  static std::int64_t LoadU32(const char* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
  }

 private:
  using Steps = FieldRef::Steps;

  // Looks up as many leading components as the index has; the rest stay unresolved.
  Steps resolvePrefix(Path path) const;
  // The list that the first n steps lead into (n = 0: the top level); none when
  // the steps do not fit this index.
  const Index* listAfter(const Steps& steps, std::size_t n) const;
  core::Result<Index> readEntries(ByteSource& src, std::int64_t end, std::int64_t count, int depth);
  core::Status skipEntries(ByteSource& src, const Index& list, std::int64_t from, std::int64_t to);
  core::Status skipRestOfElement(ByteSource& src);
  core::Status seekSource(std::int64_t offset, ByteSource& src);
  void setPath(Path path);
  void setPath(const FieldRef& path);
  // Sets the path after a step that succeeded; a failed step leaves it.
  template <class P>
  core::Status thenSetPath(core::Status step, const P& path) {
    if (step) setPath(path);
    return step;
  }
  std::string pathText(const Steps& steps, std::size_t depth) const;
  // "field not found in the index: <path>", kept out of line: Resolve() is on
  // the path of every field a record is read by.
  [[gnu::cold, gnu::noinline]] core::Error notInIndex(Path path) const;

  std::int64_t pos_ = 0;
  std::string name_;
  Index index_;
  std::int64_t index_version_ = 0;
  // The current path: the components looked up in the index, and how many
  // components it has in all (those past at_.size() name no field).
  Steps at_;
  std::size_t at_depth_ = 0;
};

}  // namespace rsfformat
