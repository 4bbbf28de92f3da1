#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/reader.hpp"
#include "rsf/reader/lifecycle.hpp"
#include "rsf/reader/reader_state.hpp"
#include "rsf/reader/snapshot_reader.hpp"
#include "rsf/types/reader_type.hpp"

namespace rsf {

// What PyPISnapshotReader learned when it started a record: the canonical name
// (Name, the record key) and the project name as published. Repo is always empty.
struct PyPIRecordInfo : RecordInfo {
  std::string_view ProjectName;
};

// Where the release date stands in a file's snapshots element: files of older
// layouts lack it or hold it after the summary.
struct SnapshotElementLayout {
  bool HasReldate = false;            // the element has both reldate and summary
  bool ReldateBeforeSummary = false;  // reldate comes first
};

// What SnapshotData reads of one snapshots element; views into the file.
struct PyPISnapshotData {
  bool Deleted = false;
  std::string_view Version;
  std::string_view ReleaseDate;  // two bytes as stored (0xFF 0xFF: none); empty when not read
  std::string_view Summary;
};

// The reader of PyPI snapshot files: one record per project (cname, pname, the
// snapshots keyed by ten-digit Unix seconds, newest first, then the dependency
// resolver's blobs), walked element by element by its caller:
//
//   per record: RecordStart, then the key block (ten-byte key and u32 length per
//   element), then per element SnapshotData, skipping the rest of the element by
//   its length; then skip the rest of the record by its size.
class PyPISnapshotReader {
 public:
  // Learns the element layout from the field reader's index: Init comes after
  // ReadIndex. Fails only on a publish delay it cannot honour.
  core::Status Init(SnapshotReaderSettings settings);
  // Ends the reader, once; the file is released when the reader is destroyed.
  core::Status Close();
  std::stop_token Done() { return lifecycle_.Done(); }
  std::uint64_t Progress() const { return lifecycle_.Progress(); }
  // Gives the reader up (a watchdog's hook): its next record fails with ReaderReaped().
  void MarkReaped() { lifecycle_.MarkReaped(); }

  // Whether SnapshotData reads each element's release date; off in a new reader.
  void SetReadReldate(bool read) { read_reldate_ = read; }
  const SnapshotElementLayout& Layout() const { return layout_; }

  rsfformat::ByteSource& Buffer() { return state_.buf; }
  rsfformat::Reader& Reader() { return state_.fields; }
  const RecordIndex* Index() const { return state_.index ? &*state_.index : nullptr; }
  const std::string& Sha256() const { return state_.sha256; }
  const std::string& Snapshot() const { return state_.snapshot; }
  const std::string& Pin() const { return state_.pin; }
  std::chrono::nanoseconds Delay() const { return state_.delay; }
  rsftypes::ReaderType ReaderType() const { return rsftypes::ReaderType::PyPI; }
  std::int64_t SnapshotNameLen() const { return kKeyWidth; }

  // Starts the record at the reader's position, leaving `fields` at the key
  // block. Only at the end of the file, with no byte left, fails with
  // rsfformat::EndOfFile(); as in SnapshotReader::RecordStart, the reads then
  // stay within the record.
  core::Result<PyPIRecordInfo> RecordStart(rsfformat::Reader& fields);

  // Reads deleted, version, summary and, when switched on and the file has it,
  // the release date of the element whose first field `fields` stands at. What
  // follows them stays unread.
  core::Result<PyPISnapshotData> SnapshotData(rsfformat::Reader& fields);

  static constexpr std::int64_t kKeyWidth = 10;

 private:
  struct Fields;

  ReaderLifecycle lifecycle_;
  ReaderState state_;
  bool read_reldate_ = false;
  SnapshotElementLayout layout_;
  std::shared_ptr<const Fields> paths_;
};

}  // namespace rsf
