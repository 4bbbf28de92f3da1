/*
 * Implements CRANSnapshotReader's listing queries. These are the cached snapshot names, the
 * snapshots with their add/update/delete counts, a snapshot's package change rows, and lookups of
 * the snapshot that holds a given file or version. Snapshots gathers each record's (key, deleted)
 * pairs during a walk and counts them afterwards. SnapshotPackages compares each element with the
 * element after it in the same record.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rsf/cran/cran_reader.hpp"
#include "rsf/reader/fail.hpp"
#include "rsf/reader/field.hpp"
#include "rsf/walk/listings.hpp"
#include "rsf/walk/lookups.hpp"
#include "slog/logger.hpp"

namespace rsf {

namespace {

// The change counts of one record, from its elements' deleted flags, newest
// first: a present element is an add where the record first appears and an
// update after that; a run of deleted elements after a present one is one delete.
void countChanges(const std::vector<std::pair<std::string_view, bool>>& elements,
                  std::map<std::string_view, rsf::Snapshot*>& snapshots) {
  bool seen_present = false;
  bool deletion_counted = false;
  // Walks oldest first. For newest-first [k3 present, k2 deleted, k1 present], k1 is an add, k2 a
  // delete and k3 an update; a second deleted element in a row would count nothing.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    // std::map::at throws when an element's key is not among the listed snapshots.
    rsf::Snapshot& snapshot = *snapshots.at(it->first);
    if (!it->second) {
      ++(seen_present ? snapshot.Updates : snapshot.Adds);
      seen_present = true;
      deletion_counted = false;
    } else if (seen_present && !deletion_counted) {
      ++snapshot.Deletes;
      deletion_counted = true;
    }
  }
}

}  // namespace

core::Result<std::shared_ptr<const std::vector<SnapshotName>>> CRANSnapshotReader::SnapshotNames() {
  // A pin or a publish delay narrows the list: such lists are kept apart.
  std::string key = fmt::format("rsf_snapshots_{}_{}", static_cast<int>(ReaderType()), state_.sha256);
  if (!state_.pin.empty() || state_.delay != std::chrono::nanoseconds::zero()) {
    // The pin, bound snapshot and delay all go into the key, so each narrowed list is cached on
    // its own.
    key += fmt::format("_pin_{}_bound_{}_delay_{}", state_.pin, state_.snapshot, state_.delay.count());
  }
  if (state_.cache != nullptr) {
    if (auto cached = state_.cache->Get(key)) return cached;
  }
  CORE_ASSIGN_OR_RETURN(auto names, GetSnapshotNames(*this, state_.buf));
  auto shared = std::make_shared<const std::vector<SnapshotName>>(std::move(names));
  // The cost given to the cache is 8 per name.
  const auto cost = static_cast<std::int64_t>(8 * shared->size());
  // With no cache, or when Set fails, a warning is logged, but the names are still returned.
  if (state_.cache == nullptr || !state_.cache->Set(key, shared, cost)) {
    slog::Default().Warn("Could not cache RSF snapshot names", "key", key);
  }
  return shared;
}

core::Result<std::vector<rsf::Snapshot>> CRANSnapshotReader::Snapshots() {
  // The elements of the record being walked (key, deleted); counted when the
  // next record (by name) begins, and after the walk.
  std::vector<std::vector<std::pair<std::string_view, bool>>> records;
  std::string_view current;
  auto visit = [&](rsfformat::Reader& fields, std::string_view key, std::int64_t,
                   std::string_view record) -> core::Status {
    // A new group starts whenever the record name changes, so one record's elements must arrive
    // together to be counted as one record.
    if (records.empty() || record != current) {
      records.emplace_back();
      current = record;
    }
    CORE_ASSIGN_OR_RETURN(const ElementHead head, SnapshotData(fields));
    records.back().emplace_back(key, head.Deleted);
    return {};
  };
  CORE_ASSIGN_OR_RETURN(std::vector<rsf::Snapshot> listed, GetSnapshots(*this, state_.buf, visit));
  std::map<std::string_view, rsf::Snapshot*> by_key;
  // Lets countChanges find a snapshot by the raw key string of an element.
  for (rsf::Snapshot& snapshot : listed) by_key.emplace(snapshot.Name.RawString(), &snapshot);
  for (const auto& elements : records) countChanges(elements, by_key);
  return listed;
}

core::Result<std::vector<SnapshotPackage>> CRANSnapshotReader::SnapshotPackages(std::string_view snapshot) {
  std::vector<SnapshotPackage> rows;
  SnapshotWalk walk(*this, std::string(snapshot), false, Descending());
  while (true) {
    CORE_ASSIGN_OR_RETURN(const std::optional<ElementAt> at, walk.Next());
    if (!at) break;
    CORE_ASSIGN_OR_RETURN(const ElementFiles current, elementFiles(state_.fields));
    // The element just older holds the versions replaced, or deleted, here.
    ElementFiles before;
    // The record's last element has no older one, so `before` stays empty and only adds are
    // emitted.
    if (at->position + 1 != at->record.SnapshotCount) {
      // Moves the shared field reader onto the following element of snapshots, the one the comment
      // above calls just older.
      CORE_TRY(state_.fields.AdvanceToNextElement(state_.buf, kSnapshots));
      CORE_ASSIGN_OR_RETURN(before, elementFiles(state_.fields));
    }
    const std::string name(at->record.Name);
    for (const FileView& file : current.Files) rows.push_back({name, std::string(file.Version), "add"});
    for (const FileView& file : before.Files) {
      // For example, current files {1.1} and older files {1.0} give the rows add 1.1 and update
      // 1.0; if the current element is deleted, 1.0 becomes a delete.
      rows.push_back({name, std::string(file.Version), current.Deleted ? "delete" : "update"});
    }
  }
  return rows;
}

core::Result<std::string> CRANSnapshotReader::SnapshotForPackage(std::string_view name, std::string_view sha256,
                                                                 std::string_view path) {
  return FindPackageSnapshotByIndex(
      *this, name, [&](rsfformat::Reader& fields, const RecordInfo&, std::string_view) -> core::Result<bool> {
        // An element matches only when one of its files has both the given original sha256 and the
        // given path.
        CORE_ASSIGN_OR_RETURN(const ElementFiles element, elementFiles(fields));
        return std::ranges::any_of(
            element.Files, [&](const FileView& file) { return file.Sha256SumOriginal == sha256 && file.Path == path; });
      });
}

core::Result<VersionSnapshots> CRANSnapshotReader::SnapshotsForPackageVersion(std::string_view name,
                                                                              std::string_view version) {
  return FindPackageSnapshotsByVersion(
      *this, name, [&](rsfformat::Reader& fields, const RecordInfo&, std::string_view) -> core::Result<bool> {
        // An element matches when any of its files has exactly the given version.
        CORE_ASSIGN_OR_RETURN(const ElementFiles element, elementFiles(fields));
        return std::ranges::any_of(element.Files, [&](const FileView& file) { return file.Version == version; });
      });
}

}  // namespace rsf
