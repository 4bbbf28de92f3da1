/*
 * Streams a snapshot file record by record to list, per package, the snapshot keys not marked
 * deleted. Each record's snapshot index comes from rsf::AllSnapshots. For wanted records the
 * reader advances to each snapshot's deleted flag. Every element and then the record is discarded
 * up to its recorded size, leaving the reader at the next record. The reader is closed whether or
 * not listing succeeds.
 */
#include "cmd/zelv-offline-downloader/rmirror/cran_listing.hpp"

#include "rsf/cran/cran_reader.hpp"
#include "rsf/reader/open.hpp"
#include "rsf/walk/key_block.hpp"

namespace cmd {
namespace {

// Field paths given to AdvanceTo and Discard. kBeforeFirstField is used when skipping what remains
// of a whole record.
constexpr std::string_view kDeleted[] = {"snapshots", "deleted"};
constexpr std::string_view kSnapshots[] = {"snapshots"};
constexpr std::string_view kBeforeFirstField[] = {""};

}  // namespace

core::Result<std::vector<rsftypes::FullPackageRecordWithRepo>> fullCRANManifestSnapshots(
    const std::string& path, bool with_repo, const std::set<std::string>& names) {
  CORE_ASSIGN_OR_RETURN(rsf::SnapshotReaderSettings settings, rsf::OpenSnapshotFile(path));
  settings.hasRepo = with_repo;
  rsf::CRANSnapshotReader reader;
  CORE_TRY(reader.Init(std::move(settings)));
  rsfformat::Reader& fields = reader.Reader();
  rsfformat::ByteSource& src = reader.Buffer();
  std::vector<rsftypes::FullPackageRecordWithRepo> listed;
  const auto listing = [&]() -> core::Status {
    while (true) {
      const std::int64_t start = fields.Pos();
      auto record = reader.RecordStart(fields);
      if (!record) {
        // End of file at a record start ends the listing normally, so an empty file yields an
        // empty list; any other read error is returned.
        if (core::is(record.error(), rsfformat::EndOfFile())) return {};
        return std::unexpected(record.error());
      }
      CORE_ASSIGN_OR_RETURN(const auto elements, rsf::AllSnapshots(reader, record->SnapshotCount,
                                                                   reader.SnapshotNameLen(), src));
      // Unwanted records are still walked element by element so that the byte position stays
      // correct for the next record.
      const bool wanted = names.empty() || names.contains(std::string(record->Name));
      rsftypes::FullPackageRecordWithRepo entry;
      entry.Name = record->Name;
      if (with_repo) entry.Repo = record->Repo;
      for (const rsf::SnapshotIndexEntry& element : elements) {
        const std::int64_t element_start = fields.Pos();
        if (wanted) {
          CORE_TRY(fields.AdvanceTo(src, kDeleted));
          CORE_ASSIGN_OR_RETURN(const bool deleted, fields.ReadBoolField(src));
          if (!deleted) {
            rsftypes::FullManifestSnapshot listed_snapshot;
            listed_snapshot.Snapshot = element.Name;
            entry.Snapshots.push_back(std::move(listed_snapshot));
          }
        }
        // The skip count is what remains of the element. For example, an element starting at 100
        // with size 40, and the reader at 112 after the flag, gives 28 bytes.
        if (auto skipped = fields.Discard(element_start + element.Size - fields.Pos(), src, kSnapshots);
            !skipped) {
          return core::fail(core::wrapf(skipped.error(), "error discarding bytes: {}", skipped.error()));
        }
      }
      // The same arithmetic over the record skips any bytes after the last element, so the next
      // RecordStart reads at the record boundary.
      if (auto skipped = fields.Discard(start + record->Size - fields.Pos(), src, kBeforeFirstField);
          !skipped) {
        return core::fail(core::wrapf(skipped.error(), "error discarding bytes: {}", skipped.error()));
      }
      if (wanted) listed.push_back(std::move(entry));
    }
  };
  // Close runs even after a listing error. The listing error is reported first, and a close error
  // only when listing succeeded.
  core::Status listed_all = listing();
  core::Status closed = reader.Close();
  CORE_TRY(listed_all);
  CORE_TRY(closed);
  return listed;
}

}  // namespace cmd
