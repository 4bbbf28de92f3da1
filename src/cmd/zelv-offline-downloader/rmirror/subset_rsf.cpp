/*
 * Builds a narrowed copy of a repository snapshot file. readSubset streams every snapshot of the
 * source and groups the wanted packages' snapshots by name and repository in a byte-ordered map.
 * With a window, writeSubsetRSFWindow cuts each group through applySinceWindow, which picks
 * snapshots and passes them to pruneArchivedToWindow, and it collects the file digests and
 * archived versions left per name. writeThroughTemporary then writes one record per map entry to a
 * temporary file, hashes it, renames it over the target and removes any leftover, and only then is
 * the checksum sidecar written.
 */
#include "cmd/zelv-offline-downloader/rmirror/subset_rsf.hpp"

#include <filesystem>
#include <map>

#include "cmd/zelv-offline-downloader/getshared/rsf_files.hpp"
#include "core/text.hpp"
#include "graph/snapshot.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "rsf/reader/open.hpp"
#include "util/plain_version.hpp"

namespace cmd {

namespace {

namespace fs = std::filesystem;
using rsftypes::CheckpointPackageArchived;
using rsftypes::FullManifestSnapshot;

// The kept packages while the source is read, by name and repository (empty
// for CRAN): a Bioconductor package in two repositories is two records.
using SubsetKey = std::pair<std::string, std::string>;
using SubsetRecords = std::map<SubsetKey, std::vector<FullManifestSnapshot>>;  // byte order of the names

FullManifestSnapshot toManifestSnapshot(const rsf::WithSnapshot& at) {
  FullManifestSnapshot snapshot;
  snapshot.Snapshot = at.Snapshot;
  snapshot.Deleted = at.Package.Deleted;
  snapshot.Files = at.Package.ToRecord().Files;
  snapshot.Archived.reserve(at.Package.ArchivedVersionsRSF.size());
  for (const rsf::ArchivedView& archived : at.Package.ArchivedVersionsRSF) {
    snapshot.Archived.push_back({std::string(archived.Version), archived.Size, archived.MTime});
  }
  return snapshot;
}

// Appends each kept snapshot to its (name, repository) entry in source order. A wanted name
// missing from the source adds nothing, and with no `names` every package is kept.
core::Result<SubsetRecords> readSubset(const context::Context& ctx, const std::string& source,
                                       const std::optional<std::set<std::string>>& names, bool with_repo) {
  CORE_ASSIGN_OR_RETURN(auto reader, newSubsetSourceReader(source, with_repo));
  SubsetRecords records;
  // Reading runs in a lambda so that its error, including cancellation seen through ctx.Err()
  // between snapshots, is captured and the reader is still closed below.
  core::Status read = [&]() -> core::Status {
    auto stream = reader->PackagesAllSnapshotsWithArchived(0);
    while (auto at = stream.Next()) {
      CORE_TRY(ctx.Err());
      const std::string_view name = at->Package.Name;
      if (names && !names->contains(std::string(name))) continue;
      records[SubsetKey(name, at->Package.BiocRepo)].push_back(toManifestSnapshot(*at));
    }
    // The loop stops both at the end and on failure, so the stream's error is checked once
    // afterwards to tell the two apart.
    if (!stream.Err()) {
      return core::fail(core::wrapf(stream.Err().error(),
                                    "unable to read the downloaded repository data at {}: {}", source,
                                    stream.Err().error()));
    }
    return {};
  }();
  // Closed on every path; a read error and a close error are both kept, read error first.
  auto closed = reader->Close();
  std::vector<core::Error> errors;
  if (!read) errors.push_back(read.error());
  if (!closed) errors.push_back(closed.error());
  if (auto failed = core::join(std::move(errors))) return core::fail(*failed);
  return records;
}

// One record per map entry, in map order, which is byte order of name and then repository.
// Snapshots are moved out, so `records` is emptied of them.
template <class Record>
core::Status writeRecords(rsfformat::Sink& sink, SubsetRecords& records) {
  rsfformat::Writer<Record> writer(sink, 1);
  for (auto& [key, snapshots] : records) {
    const auto& [name, repo] = key;
    Record record;
    record.Name = name;
    // Only record types with a Repo member receive the repository; plain records drop it.
    if constexpr (requires { record.Repo; }) record.Repo = repo;
    record.Snapshots = std::move(snapshots);
    if (auto written = writer.WriteObject(record); !written) {
      return core::fail(core::wrapf(written.error(), "unable to write the record for package {}: {}",
                                    core::quote(name), written.error()));
    }
  }
  return {};
}

// Writes the records to `target` through `target`.tmp, which is gone afterwards
// whatever happened, and returns the digest of what was moved into place.
core::Result<util::Sha256Digest> writeThroughTemporary(SubsetRecords& records, bool with_repo,
                                                       const std::string& target) {
  const std::string temporary = target + ".tmp";
  // Everything up to the rename runs in a lambda so the temporary is removed below however far it
  // got.
  auto written = [&]() -> core::Result<util::Sha256Digest> {
    auto sink = rsfformat::FileSink::Create(temporary);
    if (!sink)
      return core::fail(core::wrapf(sink.error(), "unable to create {}: {}", temporary, sink.error()));
    CORE_TRY(with_repo ? writeRecords<rsftypes::FullPackageRecordWithRepo>(*sink, records)
                       : writeRecords<rsftypes::FullPackageRecord>(*sink, records));
    if (auto closed = sink->Close(); !closed) {
      return core::fail(
          core::wrapf(closed.error(), "unable to finish writing {}: {}", temporary, closed.error()));
    }
    // Hashed after closing and before the rename, so the digest covers exactly the bytes that
    // become the target.
    CORE_ASSIGN_OR_RETURN(const util::Sha256Digest digest, util::ComputeSha256(temporary));
    std::error_code moved;
    fs::rename(temporary, target, moved);
    if (moved)
      return core::fail("unable to move {} into place at {}: {}", temporary, target, moved.message());
    return digest;
  }();
  // Also runs after a successful rename; a path that no longer exists is not an error for
  // std::filesystem::remove.
  std::error_code removed;
  fs::remove(temporary, removed);
  if (removed) {
    const core::Error left =
        core::errorf("could not remove the temporary file {} (you may delete it manually): {}", temporary,
                     removed.message());
    // After a successful write a removal failure alone fails the call; after a failed write both
    // errors are joined, the write error first.
    return core::fail(written ? left : *core::join({written.error(), left}));
  }
  return written;
}

}  // namespace

core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> newSubsetSourceReader(const std::string& path,
                                                                             bool with_repo) {
  auto settings = rsf::OpenSnapshotFile(path, "name", rsfformat::Naming::kByCaller);
  if (!settings) {
    return core::fail(core::wrapf(settings.error(), "unable to open the downloaded repository data at {}: {}",
                                  path, settings.error()));
  }
  settings->hasRepo = with_repo;
  auto reader = std::make_unique<rsf::CRANSnapshotReader>();
  CORE_TRY(reader->Init(*std::move(settings)));
  return reader;
}

core::Result<std::optional<RetainedVersions>> writeSubsetRSFWindow(
    const context::Context& ctx, const std::string& source, const std::string& target,
    const std::optional<std::set<std::string>>& names, bool with_repo, std::optional<timetext::Time> window) {
  CORE_ASSIGN_OR_RETURN(SubsetRecords records, readSubset(ctx, source, names, with_repo));
  std::optional<RetainedVersions> retained;
  // With a window the result exists even when nothing matched, holding empty maps; without one it
  // stays nullopt.
  if (window) {
    retained.emplace();
    for (auto& [key, snapshots] : records) {
      // Replaced in place, so the writer below sees only the cut history.
      WindowedHistory windowed = applySinceWindow(snapshots, *window);
      snapshots = std::move(windowed.Snapshots);
      // The versions of a name are kept together, whichever repository lists them.
      for (const FullManifestSnapshot& snapshot : snapshots) {
        for (const auto& file : snapshot.Files) {
          if (!file.Sha256SumOriginal.empty())
            retained->FileDigests[key.first].insert(file.Sha256SumOriginal);
        }
      }
      if (windowed.Retained && !windowed.Retained->empty()) {
        // Retained only for a history without files; merging by name unites a name's versions
        // across repositories.
        retained->ArchivedVersions[key.first].merge(*windowed.Retained);
      }
    }
  }
  // The sidecar follows the move, so an earlier failure leaves no new sidecar.
  CORE_ASSIGN_OR_RETURN(const util::Sha256Digest digest, writeThroughTemporary(records, with_repo, target));
  CORE_TRY(writeSha256SidecarFile(target, digest));
  return retained;
}

WindowedHistory applySinceWindow(const std::vector<FullManifestSnapshot>& snapshots, timetext::Time start) {
  struct Earlier {
    std::size_t index = 0;
    timetext::Time date{};
  };
  std::optional<Earlier> latest_with_content;
  std::optional<Earlier> latest_of_all;
  auto note = [](std::optional<Earlier>& noted, std::size_t index, timetext::Time date) {
    // Only a strictly later date replaces the candidate, so among equal dates the first listed
    // stays.
    if (!noted || date > noted->date) noted = Earlier{index, date};
  };
  std::vector<bool> keep(snapshots.size(), false);
  bool inside_with_content = false;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const FullManifestSnapshot& snapshot = snapshots[i];
    const bool has_content = !snapshot.Files.empty() || !snapshot.Archived.empty();
    const auto date = graph::ToSnapshot(snapshot.Snapshot).ToDate();
    // A key that gives no date counts as inside.
    if (!date || *date >= start) {
      keep[i] = true;
      inside_with_content = inside_with_content || has_content;
      continue;
    }
    if (has_content) note(latest_with_content, i, *date);
    note(latest_of_all, i, *date);
  }
  // Earlier candidates return only when nothing inside has content. With start 2024-01-01, a
  // deletion on 20231201 and files on 20230601 and 20230101 keep the deletion and 20230601, the
  // deletion being later; 20230101 goes.
  if (!inside_with_content) {
    if (latest_with_content) keep[latest_with_content->index] = true;
    if (latest_of_all && (!latest_with_content || latest_of_all->date > latest_with_content->date)) {
      keep[latest_of_all->index] = true;
    }
  }
  std::vector<FullManifestSnapshot> kept;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    if (keep[i]) kept.push_back(snapshots[i]);
  }
  return pruneArchivedToWindow(std::move(kept));
}

WindowedHistory pruneArchivedToWindow(std::vector<FullManifestSnapshot> snapshots) {
  std::set<std::string> file_versions;
  for (const FullManifestSnapshot& snapshot : snapshots) {
    for (const auto& file : snapshot.Files) file_versions.insert(file.Version);
  }
  if (snapshots.empty()) return {std::move(snapshots), std::nullopt};
  // Any kept file filters every snapshot's archived entries to file versions: archived 1.0 and 2.0
  // beside file 2.0 leave 2.0, and nothing is retained.
  if (!file_versions.empty()) {
    for (FullManifestSnapshot& snapshot : snapshots) {
      std::erase_if(snapshot.Archived, [&](const CheckpointPackageArchived& entry) {
        return !file_versions.contains(entry.Version);
      });
    }
    return {std::move(snapshots), std::nullopt};
  }
  // No file anywhere: each snapshot keeps entries equal to its newest version, repeated texts
  // included, and those versions are reported; snapshots without archived entries are skipped.
  std::set<std::string> retained;
  for (FullManifestSnapshot& snapshot : snapshots) {
    const auto newest = newestArchivedVersion(snapshot.Archived);
    if (!newest) continue;
    std::erase_if(snapshot.Archived,
                  [&](const CheckpointPackageArchived& entry) { return entry.Version != *newest; });
    retained.insert(*newest);
  }
  return {std::move(snapshots), std::move(retained)};
}

std::optional<std::string> newestArchivedVersion(const std::vector<CheckpointPackageArchived>& archived) {
  const CheckpointPackageArchived* newest = nullptr;
  util::Version newest_version;
  for (const CheckpointPackageArchived& entry : archived) {
    // A text that does not parse is an unset version, which orders first.
    util::Version version = util::ParseNewVersion(entry.Version).value_or(util::Version{});
    // Only a strictly greater version replaces the pick; 1.2, 1.10, 1.9 give 1.10 because 10
    // exceeds 9 and 2 in the second part.
    if (newest == nullptr || util::CompareVersions(version, newest_version) > 0) {
      newest = &entry;
      newest_version = std::move(version);
    }
  }
  if (newest == nullptr) return std::nullopt;
  return newest->Version;
}

}  // namespace cmd
