#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "rsf/reader/matcher.hpp"
#include "rsf/reader/snapshot_reader.hpp"
#include "rsf/types/name_matcher.hpp"
#include "rsf/walk/key_block.hpp"

// The record walks that every package stream runs on. A walk stops at the
// elements its stream wants, with the field reader at the element's first
// field; the stream reads what it needs of the element and asks the walk for
// the next one, which first skips whatever the stream left.
namespace rsf {

// Where a walk stands.
struct ElementAt {
  RecordInfo record;
  std::string_view key;
  std::int64_t position = 0;  // among the record's snapshots, 0 = the newest
};

// Every element that the reader's pin and delay accept, in file order.
class ElementWalk {
 public:
  // Over every record from the reader's position to the end of the file.
  static ElementWalk AllRecords(SnapshotReader& reader);
  // Over the one record that `matcher` finds in the record index; a record that
  // `matcher` does not accept is an error, no record an empty walk.
  static ElementWalk OneRecord(SnapshotReader& reader, std::shared_ptr<const rsftypes::NameMatcher> matcher);

  // The next element; nothing at the end of the walk.
  core::Result<std::optional<ElementAt>> Next();

 private:
  ElementWalk(SnapshotReader& reader, std::shared_ptr<const rsftypes::NameMatcher> matcher);

  core::Result<bool> startRecord();  // false: no record left
  core::Status leaveElement();
  core::Status leaveRecord();

  SnapshotReader& reader_;
  std::shared_ptr<const rsftypes::NameMatcher> one_record_;  // OneRecord walks only
  Matcher matcher_;
  bool in_record_ = false;
  bool finished_ = false;
  std::int64_t record_start_ = 0;
  RecordInfo record_;
  std::vector<SnapshotIndexEntry> keys_;
  std::size_t next_ = 0;             // the element to visit next
  std::optional<std::int64_t> visiting_;  // the start of the element handed out last
  // The path "snapshots" looked up once, for the field reader to move to after
  // each element; none when the file's index lacks it.
  std::optional<rsfformat::FieldRef> snapshots_;
};

// Per record from the reader's position, the one element that SeekSnapshot
// finds for the target.
class SnapshotWalk {
 public:
  SnapshotWalk(SnapshotReader& reader, std::string target, bool at_or_before, bool descending);

  // The next record's element; nothing at the end of the file. The rest of the
  // previous record is skipped first.
  core::Result<std::optional<ElementAt>> Next();

 private:
  SnapshotReader& reader_;
  std::string target_;
  bool at_or_before_;
  bool descending_;
  std::optional<std::int64_t> record_end_;  // of the record visited last
};

// The element at or before the target of the record that `matcher` finds in the
// record index; nothing when there is no such record or element. The reader is
// left at that element.
core::Result<std::optional<ElementAt>> FindPackageByIndex(SnapshotReader& reader, std::string_view target,
                                                          const rsftypes::NameMatcher& matcher,
                                                          bool descending);

}  // namespace rsf
