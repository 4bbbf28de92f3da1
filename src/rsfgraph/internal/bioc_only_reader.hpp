/*
 * Wraps another TypedSnapshotReader, held by reference, and passes every call but
 * PackagesAllSnapshots straight through to it with the same arguments, returning its result
 * unchanged. The wrapper owns nothing and keeps no state of its own, so the wrapped reader must
 * outlive it. Init, Close and Done all act on the wrapped reader, which means closing through the
 * wrapper closes the shared reader for every other holder too. Only the all-snapshot stream is
 * narrowed; the per-name streams, lookups and counts still see every repository in the file.
 */
#pragma once

#include <memory>

#include "rsf/cran/typed_reader.hpp"

namespace rsfgraph::internal {

// A Bioconductor reader whose all-snapshot stream passes on only the records of
// the software repository "bioc", for a CRAN graph that takes those packages
// as its second source. Every other operation answers for the whole file.
class biocOnlyReader final : public rsf::TypedSnapshotReader {
 public:
  // Stores only a reference, so passing a temporary here would leave wrapped_ dangling once that
  // temporary dies.
  explicit biocOnlyReader(rsf::TypedSnapshotReader& wrapped) : wrapped_(wrapped) {}

  // Records of "bioc" only (four bytes, case-sensitive); the archived versions
  // they list are not loaded from this stream.
  rsf::Stream<rsf::WithSnapshot> PackagesAllSnapshots(std::uint64_t source_id) override;

  // Settings are moved on, so the wrapped reader is the one that is initialised and configured.
  core::Status Init(rsf::SnapshotReaderSettings settings) override {
    return wrapped_.Init(std::move(settings));
  }
  // Closes the wrapped reader itself, not a view of it; a later call through any other handle
  // meets a closed reader.
  core::Status Close() override { return wrapped_.Close(); }
  // The stop token is the wrapped reader's own, so its stop request after Close shows through here
  // too.
  std::stop_token Done() override { return wrapped_.Done(); }
  rsfformat::ByteSource& Buffer() override { return wrapped_.Buffer(); }
  rsfformat::Reader& Reader() override { return wrapped_.Reader(); }
  // The index pointer belongs to the wrapped reader and stays valid only as long as that reader
  // does.
  const rsf::RecordIndex* Index() const override { return wrapped_.Index(); }
  // The count covers the whole file, so it can exceed the number of records the narrowed
  // PackagesAllSnapshots stream yields.
  std::int64_t PackagesCount() const override { return wrapped_.PackagesCount(); }
  const std::string& Sha256() const override { return wrapped_.Sha256(); }
  const std::string& Snapshot() const override { return wrapped_.Snapshot(); }
  const std::string& Pin() const override { return wrapped_.Pin(); }
  std::chrono::nanoseconds Delay() const override { return wrapped_.Delay(); }
  bool Descending() const override { return wrapped_.Descending(); }
  rsftypes::ReaderType ReaderType() const override { return wrapped_.ReaderType(); }
  std::int64_t SnapshotNameLen() const override { return wrapped_.SnapshotNameLen(); }
  core::Result<rsf::RecordInfo> RecordStart(rsfformat::Reader& fields) override {
    return wrapped_.RecordStart(fields);
  }
  core::Status Seek(rsfformat::Reader& fields, std::int64_t offset, rsfformat::Path path) override {
    return wrapped_.Seek(fields, offset, std::move(path));
  }
  // Unfiltered: the snapshot returned can belong to a record from any repository, not only "bioc".
  core::Result<std::string> SnapshotForPackage(std::string_view name, std::string_view sha256,
                                               std::string_view path) override {
    return wrapped_.SnapshotForPackage(name, sha256, path);
  }
  core::Result<rsf::VersionSnapshots> SnapshotsForPackageVersion(std::string_view name,
                                                                 std::string_view version) override {
    return wrapped_.SnapshotsForPackageVersion(name, version);
  }
  core::Result<std::shared_ptr<const std::vector<rsf::SnapshotName>>> SnapshotNames() override {
    return wrapped_.SnapshotNames();
  }
  core::Result<std::vector<rsf::Snapshot>> Snapshots() override { return wrapped_.Snapshots(); }
  core::Result<std::vector<rsf::SnapshotPackage>> SnapshotPackages(std::string_view snapshot) override {
    return wrapped_.SnapshotPackages(snapshot);
  }

  // The single-snapshot streams from here down are not narrowed to "bioc"; source_id is passed on
  // untouched.
  rsf::Stream<rsf::RPackageView> Packages(std::string_view snapshot, std::uint64_t source_id) override {
    return wrapped_.Packages(snapshot, source_id);
  }
  rsf::Stream<rsf::RPackageView> PackagesAll(std::string_view snapshot, std::uint64_t source_id) override {
    return wrapped_.PackagesAll(snapshot, source_id);
  }
  rsf::Stream<rsf::RPackageView> PackagesWithArchivedVersions(std::string_view snapshot,
                                                              std::uint64_t source_id) override {
    return wrapped_.PackagesWithArchivedVersions(snapshot, source_id);
  }
  rsf::Stream<rsf::RPackageView> Package(std::string_view snapshot,
                                         std::shared_ptr<const rsftypes::NameMatcher> name,
                                         std::uint64_t source_id) override {
    return wrapped_.Package(snapshot, std::move(name), source_id);
  }
  rsf::Stream<rsf::RPackageView> PackageWithArchivedVersions(
      std::string_view snapshot, std::shared_ptr<const rsftypes::NameMatcher> name,
      std::uint64_t source_id) override {
    return wrapped_.PackageWithArchivedVersions(snapshot, std::move(name), source_id);
  }
  rsf::Stream<rsf::RPackageView> PackageWithVersionConstraint(
      std::string_view snapshot, std::shared_ptr<const rsftypes::NameMatcher> name,
      std::string_view constraint, std::uint64_t source_id) override {
    return wrapped_.PackageWithVersionConstraint(snapshot, std::move(name), constraint, source_id);
  }
  // PackageAllSnapshots (one name) differs from the narrowed PackagesAllSnapshots by one letter,
  // but it forwards unfiltered, so a change to the filter does not reach it.
  rsf::Stream<rsf::WithSnapshot> PackageAllSnapshots(std::shared_ptr<const rsftypes::NameMatcher> name,
                                                     std::uint64_t source_id) override {
    return wrapped_.PackageAllSnapshots(std::move(name), source_id);
  }
  rsf::Stream<rsf::WithSnapshot> PackageAllSnapshotsWithArchived(
      std::shared_ptr<const rsftypes::NameMatcher> name, std::uint64_t source_id) override {
    return wrapped_.PackageAllSnapshotsWithArchived(std::move(name), source_id);
  }

 private:
  // A reference member makes the class neither copy- nor move-assignable and ties its lifetime to
  // the wrapped reader's.
  rsf::TypedSnapshotReader& wrapped_;
};

}  // namespace rsfgraph::internal
