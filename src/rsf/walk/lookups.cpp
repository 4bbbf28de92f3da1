#include "rsf/walk/lookups.hpp"

#include <optional>
#include <vector>

#include "rsf/reader/fail.hpp"
#include "rsf/reader/field.hpp"
#include "rsf/reader/matcher.hpp"
#include "rsf/walk/key_block.hpp"

namespace rsf {

namespace {

// Seeks to the record of `name` and starts it; nothing when the index lacks it.
core::Result<std::optional<RecordInfo>> openRecord(SnapshotReader& reader, std::string_view name) {
  const RecordIndex* index = reader.Index();
  if (index == nullptr) {
    return core::fail("cannot look up {} by name: the reader has no record index", name);
  }
  const auto it = index->find(absl::string_view(name.data(), name.size()));
  if (it == index->end()) {
    return std::nullopt;
  }
  if (auto sought = reader.Seek(reader.Reader(), it->second, kBeforeFirstField); !sought) {
    return FailIn(fmt::format("error seeking record start pos={}", it->second), sought.error());
  }
  CORE_ASSIGN_OR_RETURN(RecordInfo record, reader.RecordStart(reader.Reader()));
  if (record.Name != name) {
    return core::fail("expected package {} but found {}\n", name, record.Name);
  }
  return record;
}

// Runs `query` on every element of the record just opened, newest first; `take`
// gets each accepted key with the answer and returns false to stop the scan.
// Refused elements are read too, their answers ignored: only their failures count.
core::Status scanElements(SnapshotReader& reader, const RecordInfo& record, const ElementQuery& query,
                          const std::function<bool(std::string_view key, bool answer)>& take) {
  rsfformat::Reader& fields = reader.Reader();
  std::vector<SnapshotIndexEntry> keys;
  CORE_TRY(ReadKeyBlock(fields, reader.Buffer(), record.SnapshotCount, reader.SnapshotNameLen(), keys));
  Matcher matcher(reader);
  for (const SnapshotIndexEntry& key : keys) {
    const std::int64_t start = fields.Pos();
    auto answer = query(fields, record, key.Name);
    if (!answer) return FailIn("error finding snapshot for item", answer.error());
    if (auto discarded = fields.Discard(start + key.Size - fields.Pos(), reader.Buffer(), kSnapshots);
        !discarded) {
      return FailIn("error finding snapshot for item", discarded.error());
    }
    if ((!matcher.NeedCheck() || matcher.Match(key.Name)) && !take(key.Name, *answer)) {
      break;
    }
  }
  return {};
}

}  // namespace

core::Result<std::string> FindPackageSnapshotByIndex(SnapshotReader& reader, std::string_view name,
                                                     const ElementQuery& query) {
  CORE_ASSIGN_OR_RETURN(const auto record, openRecord(reader, name));
  std::string found;
  if (record) {
    auto scanned = scanElements(reader, *record, query, [&](std::string_view key, bool answer) {
      if (answer) found = key;
      return !answer;
    });
    if (!scanned) return FailIn("error seeking snapshot for item", scanned.error());
  }
  return found;
}

core::Result<VersionSnapshots> FindPackageSnapshotsByVersion(SnapshotReader& reader, std::string_view name,
                                                             const ElementQuery& query) {
  CORE_ASSIGN_OR_RETURN(const auto record, openRecord(reader, name));
  VersionSnapshots found;
  if (record) {
    auto scanned = scanElements(reader, *record, query, [&](std::string_view key, bool answer) {
      if (answer) {
        found.Snapshots.emplace_back(key);
        return true;
      }
      if (!found.Snapshots.empty()) return false;  // the run has ended
      found.Following = key;
      return true;
    });
    if (!scanned) return FailIn("error seeking snapshot for item", scanned.error());
  }
  if (found.Snapshots.empty()) {
    found.Following.clear();
  }
  return found;
}

}  // namespace rsf
