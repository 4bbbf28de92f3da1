#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "store/storetypes/rpackage.hpp"

// What the CRAN and Bioconductor reader hands out: one package at one
// checkpoint. A stream hands each value out in place, until its next value
// (Stream::Next): move or copy out the value to keep it. Its texts are views
// into the reader's mapped file, valid until the reader is destroyed, and its
// lists (Files, ArchivedVersionsRSF) are its own, except in the values of the
// parallel streams: their texts and lists live in memory that the reader
// reuses, so they stay valid only while the stream is at their record: until
// it delivers a value of another record (those of the last record: until the
// reader starts another parallel stream). To keep such a value longer, make
// the owning RPackageRecord with ToRecord(), or copy the texts it needs.
// Destroying or changing a value moved out of a stream is safe at any time
// before the reader is destroyed.
namespace rsf {

// One package file of a record.
struct FileView {
  std::string_view Summary;
  std::string_view Version;
  std::string_view Sha256SumOriginal;   // 64 hexadecimal digits
  std::string_view Sha256SumRewritten;  // 64 hexadecimal digits
  std::string_view RDep;
  std::string_view Path;
  std::string_view FieldSetHash;  // 32 characters
  std::string_view FieldSetData;  // the short DESCRIPTION fields as one DCF paragraph

  bool operator==(const FileView&) const = default;
};

// One archived version a record lists.
struct ArchivedView {
  std::int64_t Size = 0;
  std::int64_t MTime = 0;
  std::string_view Version;

  bool operator==(const ArchivedView&) const = default;
};

struct RPackageView {
  RPackageView() = default;
  // Lists allocated from `memory`.
  explicit RPackageView(std::pmr::memory_resource* memory) : Files(memory), ArchivedVersionsRSF(memory) {}

  std::string_view Name;
  std::string_view BiocRepo;  // the record's repository; empty in CRAN files
  std::string BiocVersion;    // the reader's variant
  std::uint64_t SourceId = 0;
  std::string_view JsonKey;  // the snapshot key of JsonPath; empty: the record has no details document
  std::pmr::vector<FileView> Files;
  std::pmr::vector<ArchivedView> ArchivedVersionsRSF;
  bool Deleted = false;   // removed at this checkpoint; carries no files
  bool Archived = false;  // the files are the newest ones of an earlier checkpoint

  // "<name>_<snapshot>.json", the name of the package's snapshot-details
  // document; empty when JsonKey is.
  std::string JsonPath() const;

  // The record as the rest of the program stores it: every file gets the
  // record's name and Archived flag.
  storetypes::RPackageRecord ToRecord() const;

  bool operator==(const RPackageView&) const = default;
};

// A record with the raw snapshot key it was read at.
struct WithSnapshot {
  RPackageView Package;
  std::string_view Snapshot;

  bool operator==(const WithSnapshot&) const = default;
};

}  // namespace rsf
