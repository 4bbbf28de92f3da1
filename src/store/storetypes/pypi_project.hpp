#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rsf/types/license_value.hpp"
#include "store/repo/repo_type.hpp"
#include "store/storetypes/flattened.hpp"
#include "store/storetypes/nullable.hpp"
#include "store/storetypes/pypi_catalogue.hpp"
#include "timetext/timetext.hpp"

// The repository server's record of a Python project, the catalogue data it
// attaches lazily, and the views made from them: one flattened package per
// release, distribution records enriched with the project's licences.
namespace storetypes {

// One distinct licence entry of a project's snapshot data.
struct PyPILicenseEntry {
  std::string Kind;  // empty, "none", or another mark
  std::vector<std::string> Names;
  std::vector<std::string> Types;
};

// A project's catalogue data as the project record uses it.
struct PyPILazyData : PyPIProjectMetadata {
  std::string OriginalName;  // the catalogue's "name"
  std::string Summary;
  std::uint64_t SourceId = 0;
  std::map<std::string, std::vector<PyPIDistributionRecord>> Releases;
  std::vector<std::string> ReleasesOrder;
  std::uint64_t LastSerial = 0;
  std::uint64_t TranCreate = 0;
  NullInt32 TranDelete;
  NullInt32 TranDeleteC;
  std::map<std::string, PyPIVersionMetadata> ReleasesMetadata;

  // The licence module's names and types of the expression (when valid), the
  // classifiers and the licence text; never empty.
  std::vector<std::string> Licenses() const;
  std::vector<std::string> LicenseTypes() const;
  // Licenses joined with ", ".
  std::string LicenseString() const;
  // The upload text, exactly as stored, of the earliest upload of a release;
  // empty when none of its files has a readable upload time.
  std::string EarliestUploadTimeISO(std::string_view version) const;
  // Copies of the releases' records enriched for the project; releases
  // without files are left out. The catalogue's own records stay unchanged.
  std::map<std::string, std::vector<PyPIDistributionRecord>> DistributionsMapWithMeta(
      const PyPIProjectRecord& project, std::uint64_t repo_id) const;
  // The enriched copies that the filter keeps; the order across releases is unspecified.
  std::vector<PyPIDistributionRecord> FilteredDistributionsWithMeta(
      const PyPIProjectRecord& project,
      const std::function<bool(const PyPIDistributionRecord&, std::string_view version)>& keep,
      std::uint64_t repo_id) const;
};

// A Python project as the server's store holds it.
struct PyPIProjectRecord {
  std::uint64_t Id = 0;
  std::uint64_t SourceId = 0;
  std::string Name;         // canonical; JSON "cname"
  std::string ProjectName;  // as the project spells it
  NullString Summary;
  std::string Version;   // the current version; column current_version
  std::string JsonPath;  // where the catalogue is stored
  std::uint64_t Macro = 0;  // the transaction that created the row; "tran_create"
  bool Blocked = false;
  std::uint64_t RepoId = 0;
  std::vector<std::string> AvailableVersions;
  std::string LatestVersion;
  std::string Constraints;
  std::string GitRepoUrl;
  std::string Deps;               // dependency blob of the snapshot file
  std::string VersionDates;       // release-date blob of the snapshot file
  std::string VersionUploadspan;  // upload-span blob of the snapshot file
  std::string ReleaseDate;        // two bytes: days since 1970 of Version's release
  std::string License;            // licence blob of the snapshot file
  rsftypes::LicenseValue LicenseValue;
  std::string LicenseValueVersion;  // the version LicenseValue describes; empty for none
  std::optional<std::map<std::string, rsftypes::LicenseValue>> LicenseValues;
  std::vector<PyPILicenseEntry> LicenseTable;
  std::optional<std::map<std::string, std::uint32_t>> LicenseTableIndex;
  std::map<std::string, PyPIVersionMetadata> ReleasesMetadata;
  std::string CuratedLicense;  // names joined with ", "
  std::vector<std::string> CuratedLicenseTypes;
  std::string CuratedReleaseDate;       // YYYY-MM-DD
  std::string CapturedLicenseDisplay;   // column license_display, names joined with ", "
  JSONStringArray CapturedLicenseTypes;  // column license_types
  bool LicenseCaptured = false;          // the two columns above are filled
  NullTime CapturedReleaseDate;          // column release_date
  std::string TenantId;

  std::uint64_t GetId() const { return Id; }
  const std::string& GetName() const { return ProjectName; }
  const std::string& GetCName() const { return Name; }
  const std::string& GetVersion() const { return Version; }
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  store::repo::RepoType GetRepoType() const { return store::repo::RepoType::kPython; }
  const std::shared_ptr<PyPILazyData>& LazyData() const { return lazy_data_; }
  void SetLazyData(std::shared_ptr<PyPILazyData> lazy_data) { lazy_data_ = std::move(lazy_data); }

  // Python projects are never archived nor grouped: Group makes no record.
  bool IsArchived() const { return false; }
  bool NeedsGrouping() const { return false; }
  static const PyPIProjectRecord* Group(std::span<const PyPIProjectRecord>, bool) { return nullptr; }
  bool Less(const PyPIProjectRecord& other) const { return Name < other.Name; }
  bool Equal(const PyPIProjectRecord& other) const { return Name == other.Name; }

  // {"id", "source_id", "cname", "project_name", "summary", "version",
  // "json_path", "tran_create", "blocked", "available_versions",
  // "latest_version", "constraints", "git_repo_url"}, the last four left out
  // when empty.
  jsonenc::Value ToJSON() const;

  // The dependency metadata of a release.
  const PyPIVersionMetadata* MetadataFor(std::string_view version) const;
  // The release order and releases of the lazy data; without it, the current
  // version alone with no files.
  std::pair<std::vector<std::string>, std::map<std::string, std::vector<PyPIDistributionRecord>>>
  ReleasesNotNil() const;
  // The snapshot licence's display text (else the curated licence) when the
  // snapshot licence describes the current version; else empty.
  std::string SnapshotLicenseDisplay() const;
  // The snapshot marks the current version as declaring no licence.
  bool SnapshotDeclaresNoLicense() const;
  // One flattened package per entry of the release order.
  std::vector<std::unique_ptr<Flattened>> Flatten(std::uint64_t repo_id) const;

  // The steps behind the licences of a version.
  std::optional<rsftypes::LicenseValue> snapshotLicenseValueForVersion(std::string_view version) const;
  bool snapshotLicenseAppliesTo(std::string_view version) const;
  bool snapshotNoneDeclaredForVersion(std::string_view version) const;
  std::vector<std::string> snapshotLicenseNamesForVersion(std::string_view version) const;
  std::vector<std::string> snapshotLicenseTypesForVersion(std::string_view version) const;
  std::vector<std::string> licenseNamesForVersion(std::string_view version,
                                                  const std::vector<std::string>& fallback) const;
  std::vector<std::string> licenseTypesForVersion(std::string_view version,
                                                  const std::vector<std::string>& fallback) const;
  // The release date of the current version from the snapshot's two bytes,
  // else from the curated date; nothing for any other version.
  std::optional<timetext::Time> snapshotReleaseDateForVersion(std::string_view version) const;

 private:
  std::shared_ptr<PyPILazyData> lazy_data_;
};

// The earliest upload time of the records, those without a readable RFC 3339
// time skipped (the first of equal ones wins); nothing when none has one.
std::optional<timetext::Time> earliestUploadTime(const std::vector<PyPIDistributionRecord>& records);

}  // namespace storetypes
