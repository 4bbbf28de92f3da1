#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "jsonenc/jsonenc.hpp"
#include "rsf/types/short_description.hpp"
#include "rsf/types/snippet.hpp"
#include "store/storetypes/flattened.hpp"
#include "store/storetypes/nullable.hpp"
#include "store/storetypes/package_record.hpp"
#include "timetext/timetext.hpp"

namespace storetypes {

// One archived file of a package as a snapshot file lists it.
struct ArchivedPkgFile {
  std::int64_t Size = 0;   // bytes
  std::int64_t MTime = 0;  // modification time as the snapshot file stores it
  std::string Version;

  // The version reduced to digits and dots, for comparisons.
  std::string GetFilterVersion() const;

  bool operator==(const ArchivedPkgFile&) const = default;
};

// One R package (CRAN or Bioconductor) at one snapshot, as the snapshot readers
// hand it out; also the server's package row, whose columns this program
// leaves at their zero values.
struct RPackageRecord {
  std::string Name;
  std::string BiocRepo;     // JSON "bioc_repo", left out when empty
  std::string BiocVersion;  // JSON "bioc_version", left out when empty
  std::string JsonPath;     // "<name>_<snapshot>.json"
  std::vector<rsftypes::CheckpointPackageSnippet> Files;
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  std::string Version;
  NullString Summary;
  std::string Sha256Sum;
  NullString RDep;
  NullString Path;
  std::vector<PackageVersionRecord> ArchivedVersions;  // as the database lists them; not in JSON
  std::vector<ArchivedPkgFile> ArchivedVersionsRSF;  // not in JSON
  std::vector<std::string> AvailableVersions;        // not in JSON
  std::string Constraints;                           // JSON "constraints", left out when empty
  bool Deleted = false;                              // not in JSON
  bool Archived = false;                             // JSON "archived", left out when false
  NullString Depends;
  NullString Imports;
  NullString Suggests;
  NullString LinkingTo;
  NullString Enhances;
  NullString NeedsCompilation;
  std::string License;
  NullString OSType;
  // Not in JSON from here to TranCreate.
  NullString Repository;
  std::string Type;
  std::string Description;
  NullTime Date;
  NullTime DatePublication;
  std::string AuthorsR;
  std::string Author;
  std::string Maintainer;
  std::string URL;
  std::string BugReports;
  timetext::Time Occurred{};
  NullInt64 Size;
  NullString Readme;
  NullString RemoteSha;
  NullString SystemReqs;
  NullString Collate;
  NullString BiocViews;
  std::uint64_t TranCreate = 0;
  NullInt32 TranDelete;
  NullInt32 TranArchive;

  const std::string& Key() const { return Name; }
  std::uint64_t GetId() const { return Id; }
  const std::string& GetName() const { return Name; }
  // An R package name is its own canonical name.
  const std::string& GetCName() const { return Name; }
  std::uint64_t GetSourceId() const { return SourceId; }
  bool IsArchived() const { return Archived; }
  // R records are always grouped before they are stored.
  bool NeedsGrouping() const { return true; }

  // By lower-cased name, then by exact name ("ABC" before "abc").
  bool Less(const RPackageRecord& other) const;

  // The same name, byte for byte, and the same source; false for no record.
  bool Equal(const RPackageRecord* other) const;

  // The JSON form: "name", "bioc_repo", "bioc_version", "json_path", "files",
  // "Id", "SourceId", "Version", "Summary", "Sha256Sum", "RDep", "Path",
  // "constraints", "archived", "depends", "imports", "suggests", "linking_to",
  // "enhances", "needs_compilation", "license", "os_type", "tran_create",
  // "tran_delete", "tran_archive".
  jsonenc::Value ToJSON() const;

  // Reads the JSON form; member names match ignoring case, unknown members are
  // ignored and absent ones leave their fields as they were.
  core::Status UnmarshalJSON(const nlohmann::json& value);

  // The server's flat view of each file, in file order, served from
  // repository `repo_id`. A field set that does not decode is logged at DEBUG
  // and what was decoded of it is used.
  std::vector<std::unique_ptr<Flattened>> Flatten(std::uint64_t repo_id) const;

  // Takes License and the non-empty Depends, Imports, Suggests and
  // NeedsCompilation from the first file with a non-blank field set. Fails
  // when that field set does not decode or no file has one.
  core::Status LoadFieldSet();

  // A record with this one's name, source and JSON path whose files are
  // `records`, each turned into a file entry carrying its fields, field set and
  // R requirement. Several files are ordered current before archived, archived
  // ones by version (`ascending` or not), then by R requirement (highest first)
  // and path (greatest first).
  RPackageRecord Group(std::span<const RPackageRecord> records, bool ascending) const;

  // The stored row of one file, with this record's source and Bioconductor
  // fields. With OptionRewriteDeps the field set's dependency fields are
  // normalised first; a file with a path gets its own R requirement into
  // Depends. A field set that does not decode gives an empty row and an error.
  core::Result<PackageRecord> FileToPackageRecord(const rsftypes::CheckpointPackageSnippet& file,
                                                  std::uint8_t options) const;

  // One row per file, in file order (a file that fails gives an empty row and
  // is logged at ERROR). Without files: no row with OptionOmitEmpty, else one
  // archived row carrying the name.
  std::vector<PackageRecord> ToPackageRecords(std::initializer_list<Option> options = {}) const;
};

// The dependency fields of a field set as "Depends: ...\n" lines, in the order
// Depends, Imports, Suggests, LinkingTo, Enhances, empty ones left out.
std::string rawDeps(const rsftypes::ShortDescription& description);

}  // namespace storetypes
