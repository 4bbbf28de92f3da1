#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <memory_resource>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "python-packaging/version/specifiers.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/reader.hpp"
#include "rsf/cran/package_view.hpp"
#include "rsf/cran/typed_reader.hpp"
#include "rsf/reader/lifecycle.hpp"
#include "rsf/reader/reader_state.hpp"
#include "rsf/reader/snapshot_reader.hpp"
#include "rsf/stream/arena.hpp"
#include "rsf/stream/stream.hpp"
#include "rsf/walk/walkers.hpp"

namespace rsfformat {
class RecordChain;
}

namespace rsf {

namespace internal {
struct CranLayout;
struct RecordShape;
}  // namespace internal

// The reader of CRAN and Bioconductor snapshot files: one record per package,
// its snapshots newest first, each element a checkpoint's state of the package
// (deleted flag, files, archived versions). A Bioconductor record also names its
// repository (hasRepo).
//
//   CRANSnapshotReader reader;
//   CORE_TRY(reader.Init(std::move(settings)));
//   auto stream = reader.PackagesAllSnapshotsParallelWithArchived(source_id);
//   while (auto record = stream.Next()) { ... }
//   CORE_TRY(stream.Err());
//   CORE_TRY(reader.Close());
//
// Records are views into the reader's file (see RPackageView for how long they
// stay valid). One task at a time uses a reader: its streams, lookups and
// listings share one position.
class CRANSnapshotReader final : public TypedSnapshotReader {
 public:
  CRANSnapshotReader();
  ~CRANSnapshotReader() override;
  CRANSnapshotReader(const CRANSnapshotReader&) = delete;
  CRANSnapshotReader& operator=(const CRANSnapshotReader&) = delete;

  core::Status Init(SnapshotReaderSettings settings) override;
  core::Status Close() override;
  std::stop_token Done() override { return lifecycle_.Done(); }
  // Units of work done: records started, seeks, and in the parallel streams
  // records scanned, ranges decoded and values delivered.
  std::uint64_t Progress() const { return lifecycle_.Progress(); }
  // Gives the reader up (a watchdog's hook): its next record fails with ReaderReaped().
  void MarkReaped() { lifecycle_.MarkReaped(); }

  rsfformat::ByteSource& Buffer() override { return state_.buf; }
  rsfformat::Reader& Reader() override { return state_.fields; }
  const RecordIndex* Index() const override { return state_.index ? &*state_.index : nullptr; }
  std::int64_t PackagesCount() const override;
  const std::string& Sha256() const override { return state_.sha256; }
  const std::string& Snapshot() const override { return state_.snapshot; }
  const std::string& Pin() const override { return state_.pin; }
  std::chrono::nanoseconds Delay() const override { return state_.delay; }
  bool Descending() const override { return true; }
  rsftypes::ReaderType ReaderType() const override { return rsftypes::ReaderType::CRAN; }
  std::int64_t SnapshotNameLen() const override;

  core::Result<RecordInfo> RecordStart(rsfformat::Reader& fields) override;
  core::Status Seek(rsfformat::Reader& fields, std::int64_t offset, rsfformat::Path path) override;

  // What a snapshots element says first: whether the package was deleted there
  // and how many files it has. Leaves the field reader at the first file.
  struct ElementHead {
    bool Deleted = false;
    std::int64_t FileCount = 0;
  };
  core::Result<ElementHead> SnapshotData(rsfformat::Reader& fields);

  // Replaces the bound snapshot and the publish delay for the next walks.
  core::Status ConfigurePublishDelayForTest(std::string snapshot, std::chrono::nanoseconds delay);

  core::Result<std::string> SnapshotForPackage(std::string_view name, std::string_view sha256,
                                               std::string_view path) override;
  core::Result<VersionSnapshots> SnapshotsForPackageVersion(std::string_view name,
                                                            std::string_view version) override;
  core::Result<std::shared_ptr<const std::vector<SnapshotName>>> SnapshotNames() override;
  core::Result<std::vector<rsf::Snapshot>> Snapshots() override;
  core::Result<std::vector<SnapshotPackage>> SnapshotPackages(std::string_view snapshot) override;

  Stream<RPackageView> Packages(std::string_view snapshot, std::uint64_t source_id) override;
  Stream<RPackageView> PackagesAll(std::string_view snapshot, std::uint64_t source_id) override;
  Stream<RPackageView> PackagesWithArchivedVersions(std::string_view snapshot, std::uint64_t source_id) override;
  Stream<WithSnapshot> PackagesAllSnapshots(std::uint64_t source_id) override;
  // As PackagesAllSnapshots, each record with its archived versions.
  Stream<WithSnapshot> PackagesAllSnapshotsWithArchived(std::uint64_t source_id);
  Stream<RPackageView> Package(std::string_view snapshot, std::shared_ptr<const rsftypes::NameMatcher> name,
                               std::uint64_t source_id) override;
  Stream<RPackageView> PackageWithArchivedVersions(std::string_view snapshot,
                                                   std::shared_ptr<const rsftypes::NameMatcher> name,
                                                   std::uint64_t source_id) override;
  Stream<RPackageView> PackageWithVersionConstraint(std::string_view snapshot,
                                                    std::shared_ptr<const rsftypes::NameMatcher> name,
                                                    std::string_view constraint, std::uint64_t source_id) override;
  Stream<WithSnapshot> PackageAllSnapshots(std::shared_ptr<const rsftypes::NameMatcher> name,
                                           std::uint64_t source_id) override;
  Stream<WithSnapshot> PackageAllSnapshotsWithArchived(std::shared_ptr<const rsftypes::NameMatcher> name,
                                                       std::uint64_t source_id) override;

  // PackagesAllSnapshots on `threads` threads (0: ParallelThreads(0)):
  // the rest of the file is cut into blocks of bytes that the threads copy out
  // of the file at once, each into memory of its own a few blocks ahead of the
  // consumer; each block's records, those that start in it, are found from the
  // copies in file order (see rsfformat::RecordChain) and decoded, and they are
  // delivered in file order from the first block on (see OrderedParallelSource). A value stays
  // valid only while the stream is at its record (see RPackageView).
  Stream<WithSnapshot> PackagesAllSnapshotsParallel(std::uint64_t source_id, int threads = 0);
  Stream<WithSnapshot> PackagesAllSnapshotsParallelWithArchived(std::uint64_t source_id, int threads = 0);
  // The threads a parallel stream asked for `threads` decodes on: 0 asks for
  // one per usable processor but the one the consumer's thread takes, which
  // every value passes through in file order.
  static int ParallelThreads(int threads);

 private:
  struct RangeOf {};  // tags the constructor of a range's reader
  // A reader of `records`, a copy of whole records of `parent`'s file from offset
  // `begin` on, for one range of a parallel decode: no file, no index, no
  // lifecycle of its own; the lists of its records come from `memory`.
  CRANSnapshotReader(RangeOf, const CRANSnapshotReader& parent, std::string_view records, std::int64_t begin,
                     std::pmr::memory_resource* memory);

  core::Result<std::pmr::vector<FileView>> snapshotFiles(rsfformat::Reader& fields, std::int64_t count);
  core::Result<std::int64_t> snapshotArchivedData(rsfformat::Reader& fields);
  core::Result<std::pmr::vector<ArchivedView>> snapshotArchivedVersions(rsfformat::Reader& fields,
                                                                        std::int64_t count);
  core::Result<std::pmr::vector<ArchivedView>> archivedVersions(rsfformat::Reader& fields);

  // The files of the element the field reader stands at; none when deleted.
  struct ElementFiles {
    bool Deleted = false;
    std::pmr::vector<FileView> Files;
  };
  core::Result<ElementFiles> elementFiles(rsfformat::Reader& fields);

  // The record as every delivered value starts.
  RPackageView recordView(const RecordInfo& record, std::uint64_t source_id) const;

  // The send operations: what one element of a walk delivers.
  core::Result<WithSnapshot> sendPackageSimple(rsfformat::Reader& fields, const ElementAt& at,
                                               std::uint64_t source_id, bool with_archived);
  core::Result<std::optional<RPackageView>> sendPackage(rsfformat::Reader& fields, const ElementAt& at,
                                                        std::uint64_t source_id, bool look_for_archived,
                                                        bool with_archived_versions);
  core::Result<RPackageView> sendPackageWithVersionConstraint(
      rsfformat::Reader& fields, const ElementAt& at, std::uint64_t source_id,
      const core::Result<pypkg::version::Specifiers>& constraint);

  // The streams by their walks.
  Stream<WithSnapshot> allSnapshots(ElementWalk walk, std::uint64_t source_id, bool with_archived);
  Stream<RPackageView> atSnapshot(std::string_view snapshot, std::uint64_t source_id, bool look_for_archived,
                                  bool with_archived_versions);
  Stream<RPackageView> onePackage(std::string_view snapshot, std::shared_ptr<const rsftypes::NameMatcher> name,
                                  std::uint64_t source_id, bool with_archived_versions);
  Stream<WithSnapshot> parallel(std::uint64_t source_id, bool with_archived, int threads);
  // One block of a parallel stream: copies it, links it into `chain`, decodes
  // the records that start in it, straight from their bytes where `shape`
  // allows (see internal::DirectRecords); says whether the file's last record
  // is among them.
  core::Status decodeBlock(rsfformat::RecordChain& chain, std::int64_t block, std::uint64_t source_id,
                           bool with_archived, const internal::RecordShape* shape, Arena& memory,
                           std::vector<WithSnapshot>& out, bool& no_values_follow);
  core::Status decodeRecords(std::string_view records, std::int64_t begin, std::uint64_t source_id,
                             bool with_archived, const internal::RecordShape* shape, Arena& memory,
                             std::vector<WithSnapshot>& out) const;

  ReaderLifecycle lifecycle_;
  ReaderState state_;
  bool has_repo_ = false;
  std::string variant_;
  std::shared_ptr<const internal::CranLayout> layout_;
  // Where the lists of records come from: the heap, or in a range's reader the
  // range's arena.
  std::pmr::memory_resource* memory_ = std::pmr::new_delete_resource();
  // The memory of the ranges a parallel stream holds (their bytes and their
  // records' lists), one arena per range in flight, reused range after range
  // and stream after stream. It lives as long as the reader, so that a
  // delivered record can be destroyed at any time before the reader is.
  std::deque<Arena> arenas_;
};

}  // namespace rsf
