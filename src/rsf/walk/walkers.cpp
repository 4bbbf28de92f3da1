#include "rsf/walk/walkers.hpp"

#include "repository-snapshot-format/bytes.hpp"
#include "rsf/reader/fail.hpp"
#include "rsf/reader/field.hpp"

namespace rsf {

namespace {

// Drops the bytes from the reader's position to `end`, naming `path` (a
// rsfformat::Path or a FieldRef).
template <class P>
core::Status discardTo(SnapshotReader& reader, std::int64_t end, const P& path) {
  rsfformat::Reader& fields = reader.Reader();
  if (auto discarded = fields.Discard(end - fields.Pos(), reader.Buffer(), path); !discarded) {
    return FailIn("error discarding bytes", discarded.error());
  }
  return {};
}

// Seeks to the record at `offset` and starts it.
core::Result<RecordInfo> startRecordAt(SnapshotReader& reader, std::uint32_t offset) {
  if (auto sought = reader.Seek(reader.Reader(), offset, kBeforeFirstField); !sought) {
    return FailIn(fmt::format("error seeking record start pos={}", offset), sought.error());
  }
  return reader.RecordStart(reader.Reader());
}

// The offset of the record `matcher` names; lookups by name need the record index.
core::Result<std::optional<std::uint32_t>> findRecord(SnapshotReader& reader,
                                                      const rsftypes::NameMatcher& matcher) {
  const RecordIndex* index = reader.Index();
  if (index == nullptr) {
    return core::fail("cannot look up {} by name: the reader has no record index", matcher.String());
  }
  return FindInIndex(*index, matcher);
}

}  // namespace

ElementWalk::ElementWalk(SnapshotReader& reader, std::shared_ptr<const rsftypes::NameMatcher> matcher)
    : reader_(reader), one_record_(std::move(matcher)), matcher_(reader) {
  if (auto snapshots = reader.Reader().Resolve(kSnapshots)) snapshots_ = *std::move(snapshots);
}

ElementWalk ElementWalk::AllRecords(SnapshotReader& reader) {
  return ElementWalk(reader, nullptr);
}

ElementWalk ElementWalk::OneRecord(SnapshotReader& reader,
                                   std::shared_ptr<const rsftypes::NameMatcher> matcher) {
  return ElementWalk(reader, std::move(matcher));
}

core::Result<std::optional<ElementAt>> ElementWalk::Next() {
  if (visiting_) {
    CORE_TRY(leaveElement());
  }
  while (true) {
    if (!in_record_) {
      CORE_ASSIGN_OR_RETURN(const bool started, startRecord());
      if (!started) return std::nullopt;
    }
    for (; next_ < keys_.size(); ++next_) {
      if (!matcher_.NeedCheck() || matcher_.Match(keys_[next_].Name)) {
        visiting_ = reader_.Reader().Pos();
        return ElementAt{record_, keys_[next_].Name, static_cast<std::int64_t>(next_)};
      }
      CORE_TRY(discardTo(reader_, reader_.Reader().Pos() + keys_[next_].Size, rsfformat::Path(kSnapshots)));
    }
    CORE_TRY(leaveRecord());
  }
}

core::Result<bool> ElementWalk::startRecord() {
  if (finished_) {
    return false;
  }
  if (one_record_ == nullptr) {
    record_start_ = reader_.Reader().Pos();
    auto record = reader_.RecordStart(reader_.Reader());
    if (!record) {
      if (core::is(record.error(), rsfformat::EndOfFile())) {
        finished_ = true;
        return false;
      }
      return std::unexpected(record.error());
    }
    record_ = *record;
  } else {
    finished_ = true;  // one record at most
    CORE_ASSIGN_OR_RETURN(const auto offset, findRecord(reader_, *one_record_));
    if (!offset) return false;
    record_start_ = *offset;
    CORE_ASSIGN_OR_RETURN(record_, startRecordAt(reader_, *offset));
    if (!one_record_->Match(record_.Name)) {
      return core::fail("expected package {} but found {}", one_record_->String(), record_.Name);
    }
  }
  matcher_.Reset();
  CORE_TRY(ReadKeyBlock(reader_.Reader(), reader_.Buffer(), record_.SnapshotCount, reader_.SnapshotNameLen(),
                        keys_));
  next_ = 0;
  in_record_ = true;
  return true;
}

core::Status ElementWalk::leaveElement() {
  const std::int64_t end = *visiting_ + keys_[next_].Size;
  visiting_.reset();
  ++next_;
  return snapshots_ ? discardTo(reader_, end, *snapshots_) : discardTo(reader_, end, rsfformat::Path(kSnapshots));
}

core::Status ElementWalk::leaveRecord() {
  in_record_ = false;
  return discardTo(reader_, record_start_ + record_.Size, rsfformat::Path(kBeforeFirstField));
}

SnapshotWalk::SnapshotWalk(SnapshotReader& reader, std::string target, bool at_or_before, bool descending)
    : reader_(reader), target_(std::move(target)), at_or_before_(at_or_before), descending_(descending) {}

core::Result<std::optional<ElementAt>> SnapshotWalk::Next() {
  rsfformat::Reader& fields = reader_.Reader();
  while (true) {
    if (record_end_) {
      CORE_TRY(discardTo(reader_, *std::exchange(record_end_, std::nullopt), rsfformat::Path(kBeforeFirstField)));
    }
    const std::int64_t start = fields.Pos();
    auto record = reader_.RecordStart(fields);
    if (!record) {
      if (core::is(record.error(), rsfformat::EndOfFile())) return std::nullopt;
      return std::unexpected(record.error());
    }
    record_end_ = start + record->Size;
    CORE_ASSIGN_OR_RETURN(const SeekResult seek,
                          SeekSnapshot(fields, reader_, target_, record->SnapshotCount,
                                       reader_.SnapshotNameLen(), at_or_before_, descending_));
    if (seek.found) {
      return ElementAt{*record, seek.key, seek.position};
    }
  }
}

core::Result<std::optional<ElementAt>> FindPackageByIndex(SnapshotReader& reader, std::string_view target,
                                                          const rsftypes::NameMatcher& matcher,
                                                          bool descending) {
  CORE_ASSIGN_OR_RETURN(const auto offset, findRecord(reader, matcher));
  if (!offset) {
    return std::nullopt;
  }
  CORE_ASSIGN_OR_RETURN(const RecordInfo record, startRecordAt(reader, *offset));
  if (!matcher.Match(record.Name)) {
    return core::fail("expected package {} but found {}\n", matcher.String(), record.Name);
  }
  CORE_ASSIGN_OR_RETURN(const SeekResult seek,
                        SeekSnapshot(reader.Reader(), reader, target, record.SnapshotCount,
                                     reader.SnapshotNameLen(), true, descending));
  if (!seek.found) {
    return std::nullopt;
  }
  return ElementAt{record, seek.key, seek.position};
}

}  // namespace rsf
