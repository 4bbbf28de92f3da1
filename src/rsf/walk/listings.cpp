#include "rsf/walk/listings.hpp"

#include <functional>
#include <set>
#include <string>

#include "rsf/reader/fail.hpp"
#include "rsf/reader/field.hpp"
#include "rsf/reader/matcher.hpp"
#include "rsf/walk/key_block.hpp"

namespace rsf {

core::Result<std::vector<SnapshotName>> GetSnapshotNames(SnapshotReader& reader, rsfformat::ByteSource& src) {
  rsfformat::Reader& fields = reader.Reader();
  const std::int64_t width = reader.SnapshotNameLen();
  Matcher matcher(reader);
  std::set<std::string, std::greater<>> keys;  // newest first
  while (true) {
    const std::int64_t start = fields.Pos();
    auto size = fields.StartRecord(src);
    if (!size) {
      if (core::is(size.error(), rsfformat::EndOfFile())) break;
      return FailIn("error reading record size", size.error());
    }
    matcher.Reset();
    if (auto advanced = fields.AdvanceTo(src, kSnapshots); !advanced) {
      return FailIn("error advancing to snapshots field", advanced.error());
    }
    if (auto discarded = fields.Discard(4, src); !discarded) {
      return FailIn("error discarding snapshot size", discarded.error());
    }
    auto count = fields.ReadSizeField(src);
    if (!count) return FailIn("error reading snapshot count", count.error());
    CORE_TRY(CheckKeyBlock(*count, width, src));
    for (std::int64_t i = 0; i < *count; ++i) {
      auto key = fields.ReadFixedStringField(width, src);
      if (!key) return FailIn("error reading snapshot name", key.error());
      if (auto discarded = fields.Discard(4, src); !discarded) {
        return FailIn("error discarding snapshot size", discarded.error());
      }
      if (!matcher.NeedCheck() || matcher.Match(*key)) {
        keys.emplace(*key);
      }
    }
    if (auto discarded = fields.Discard(start + *size - fields.Pos(), src, kBeforeFirstField); !discarded) {
      return FailIn("error advancing to next package in GetSnapshotNames", discarded.error());
    }
  }
  std::vector<SnapshotName> names;
  names.reserve(keys.size());
  for (const std::string& key : keys) {
    names.emplace_back(key, reader.ReaderType());
  }
  return names;
}

core::Result<std::vector<Snapshot>> GetSnapshots(SnapshotReader& reader, rsfformat::ByteSource& src,
                                                 const SnapshotVisit& visit) {
  rsfformat::Reader& fields = reader.Reader();
  std::set<std::string, std::greater<>> keys;  // newest first
  while (true) {
    const std::int64_t start = fields.Pos();
    auto record = reader.RecordStart(fields);
    if (!record) {
      if (core::is(record.error(), rsfformat::EndOfFile())) break;
      return std::unexpected(record.error());
    }
    CORE_ASSIGN_OR_RETURN(const auto elements,
                          AllSnapshots(reader, record->SnapshotCount, reader.SnapshotNameLen(), src));
    for (const SnapshotIndexEntry& element : elements) {
      const std::int64_t start = fields.Pos();
      if (!element.Skip) {
        keys.emplace(element.Name);
        CORE_TRY(visit(fields, element.Name, element.Size, record->Name));
      }
      if (auto discarded = fields.Discard(start + element.Size - fields.Pos(), src, kSnapshots); !discarded) {
        return FailIn("error advancing to end of snapshot", discarded.error());
      }
    }
    // On to the next record by this one's size, as every walk moves between records.
    if (auto discarded = fields.Discard(start + record->Size - fields.Pos(), src, kBeforeFirstField);
        !discarded) {
      return FailIn("error advancing to next package in GetSnapshots", discarded.error());
    }
  }
  std::vector<Snapshot> listed;
  listed.reserve(keys.size());
  for (const std::string& key : keys) {
    listed.push_back({SnapshotName(key, reader.ReaderType())});
  }
  return listed;
}

}  // namespace rsf
