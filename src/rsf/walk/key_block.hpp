#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/reader.hpp"
#include "rsf/reader/snapshot_reader.hpp"

// The key block of a record's snapshots array: per element its snapshot key and
// its length in bytes, read before the elements themselves.
namespace rsf {

// One element of a key block. The key is a view into the file.
struct SnapshotIndexEntry {
  std::string_view Name;
  std::int64_t Size = 0;
  bool Skip = false;  // the reader's pin or publish delay refuses the key
};

// Refuses a key block of `count` keys of `width` bytes that the bytes left of the record cannot hold.
core::Status CheckKeyBlock(std::int64_t count, std::int64_t width, const rsfformat::ByteSource& src);

// Reads the key block of `count` elements with keys of `width` bytes into `out`
// (reusing its storage). A count that cannot fit in the bytes left of the record
// is refused before anything is read.
core::Status ReadKeyBlock(rsfformat::Reader& fields, rsfformat::ByteSource& src, std::int64_t count,
                          std::int64_t width, std::vector<SnapshotIndexEntry>& out);

// The key block of the record the reader has just started, with Skip set by a
// fresh matcher of the reader.
core::Result<std::vector<SnapshotIndexEntry>> AllSnapshots(SnapshotReader& reader, std::int64_t count,
                                                           std::int64_t width, rsfformat::ByteSource& src);

struct SeekResult {
  std::string_view key;
  std::int64_t position = 0;  // of the element among the record's snapshots
  bool found = false;
};

// Moves from the start of the key block of the record just started to the start
// of one element: the one whose key is `target` (or, with `at_or_before`, the
// newest accepted key at or before it; "latest" is after every key) among the
// keys the reader's pin and delay accept. Without a hit the reader stands at
// the first element. `descending` is the order of the keys in the file.
core::Result<SeekResult> SeekSnapshot(rsfformat::Reader& fields, SnapshotReader& reader,
                                      std::string_view target, std::int64_t count, std::int64_t width,
                                      bool at_or_before, bool descending);

}  // namespace rsf
