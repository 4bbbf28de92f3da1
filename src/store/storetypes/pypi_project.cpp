/*
 * Builds the views of a Python project: enriched distribution records, licence names and types per
 * version, and one flattened package per release. A project record may carry attached catalogue
 * data, which supplies releases and fallback licences; without it, only the current version is
 * flattened, and licences come from the captured columns. Licences for a version are taken from
 * snapshot data first: the per-version map, then the licence table, then the single value, then
 * the curated names. Anything still missing falls back to the catalogue or captured values, and
 * publication dates fall back the same way.
 */
#include "store/storetypes/pypi_project.hpp"

#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>

#include "python-packaging/license/license.hpp"

namespace storetypes {

namespace {

// A stored list of names joined with ", ", split again; nothing for the empty text.
std::vector<std::string> splitNames(std::string_view joined) {
  // Splitting an empty text with absl would yield one empty name, so the empty text is answered
  // here with no names.
  if (joined.empty()) return {};
  // "MIT, BSD" gives {"MIT", "BSD"}; only the exact ", " separates.
  return absl::StrSplit(absl::string_view(joined.data(), joined.size()), ", ");
}

std::span<const std::string> strings(const VariableStringArray& list) {
  // An absent list becomes an empty span; otherwise the span views the list's own storage and must
  // not outlive it.
  return list.Strings ? std::span<const std::string>(*list.Strings) : std::span<const std::string>();
}

// The licence module's reading of a release's licence fields.
std::vector<std::string> licenseNames(const NullString& expression, const VariableStringArray& classifiers,
                                      const NullString& license) {
  // The expression is passed only when it is valid.
  return pypkg::license::Names(expression.Valid ? expression.String : "", strings(classifiers), license.String);
}

std::vector<std::string> licenseTypes(const NullString& expression, const VariableStringArray& classifiers,
                                      const NullString& license) {
  return pypkg::license::Types(expression.Valid ? expression.String : "", strings(classifiers), license.String);
}

// The index of the record with the earliest readable upload time, or none.
std::optional<std::size_t> earliestUpload(const std::vector<PyPIDistributionRecord>& records) {
  std::optional<std::size_t> earliest;
  std::optional<timetext::Time> time;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto uploaded = records[i].GetPublicationDate();
    // The strict < keeps the first of equal times; records whose upload text cannot be read are
    // skipped.
    if (uploaded && (!time || *uploaded < *time)) {
      earliest = i;
      time = uploaded;
    }
  }
  return earliest;
}

bool isUnknown(const std::vector<std::string>& names) {
  // Only the empty list or a single "UNKNOWN" or "Unknown" counts; Flatten then replaces the list
  // with the stored names.
  return names.empty() || names == std::vector<std::string>{"UNKNOWN"} || names == std::vector<std::string>{"Unknown"};
}

}  // namespace

std::optional<timetext::Time> earliestUploadTime(const std::vector<PyPIDistributionRecord>& records) {
  const auto earliest = earliestUpload(records);
  if (!earliest) return std::nullopt;
  // Reads the winning record's time again instead of keeping it from the scan.
  return records[*earliest].GetPublicationDate();
}

// PyPIPackageJSONRecord

PyPILazyData PyPIPackageJSONRecord::GetLazyData() const {
  PyPILazyData lazy;
  // A null "releases" leaves the map empty.
  if (Releases) lazy.Releases = *Releases;
  lazy.ReleasesOrder = ReleasesOrder;
  lazy.LastSerial = LastSerial;
  if (!Info) return lazy;
  const PyPIPackageInfo& info = *Info;
  // Slices the info into the metadata base, copying only the members the two types share.
  static_cast<PyPIProjectMetadata&>(lazy) = info;  // "version", the upload time and digests stay behind
  lazy.OriginalName = info.Name;
  lazy.Summary = info.Summary.String;
  return lazy;
}

// PyPILazyData

std::vector<std::string> PyPILazyData::Licenses() const {
  return licenseNames(LicenseExpression, Classifiers, License);
}

std::vector<std::string> PyPILazyData::LicenseTypes() const {
  return licenseTypes(LicenseExpression, Classifiers, License);
}

std::string PyPILazyData::LicenseString() const { return absl::StrJoin(Licenses(), ", "); }

std::string PyPILazyData::EarliestUploadTimeISO(std::string_view version) const {
  // The key is built as std::string for the map lookup; a release that is not there gives empty
  // text.
  const auto release = Releases.find(std::string(version));
  if (release == Releases.end()) return {};
  const auto earliest = earliestUpload(release->second);
  return earliest ? release->second[*earliest].UploadTimeIso8601 : std::string();
}

std::map<std::string, std::vector<PyPIDistributionRecord>> PyPILazyData::DistributionsMapWithMeta(
    const PyPIProjectRecord& project, std::uint64_t repo_id) const {
  std::map<std::string, std::vector<PyPIDistributionRecord>> out;
  for (const auto& [version, records] : Releases) {
    if (records.empty()) continue;
    auto& copies = out[version];
    // Each record is copied by value, so enrichment never touches the catalogue's own records.
    for (PyPIDistributionRecord copy : records) {
      copy.AddPackageMetadata(*this, project, version, repo_id);
      copies.push_back(std::move(copy));
    }
  }
  return out;
}

std::vector<PyPIDistributionRecord> PyPILazyData::FilteredDistributionsWithMeta(
    const PyPIProjectRecord& project,
    const std::function<bool(const PyPIDistributionRecord&, std::string_view version)>& keep,
    std::uint64_t repo_id) const {
  std::vector<PyPIDistributionRecord> out;
  for (const auto& [version, records] : Releases) {
    for (PyPIDistributionRecord copy : records) {
      // Enrichment happens before the filter, so the filter sees the project's name, version and
      // licences.
      copy.AddPackageMetadata(*this, project, version, repo_id);
      if (keep(copy, version)) out.push_back(std::move(copy));
    }
  }
  return out;
}

// PyPIDistributionRecord

void PyPIDistributionRecord::AddPackageMetadata(const PyPILazyData& lazy, const PyPIProjectRecord& project,
                                                std::string_view version, std::uint64_t repo_id) {
  Name = project.Name;
  // First the project's single snapshot value is applied; a per-version value found below replaces
  // it and takes this version as its own.
  SourceId = project.SourceId;
  Version = std::string(version);
  Classifiers = lazy.Classifiers;
  License = lazy.License;
  LicenseExpression = lazy.LicenseExpression;
  RepoId = repo_id;
  SnapshotLicense = project.LicenseValue;
  SnapshotLicenseVersion = project.LicenseValueVersion;
  if (auto value = project.snapshotLicenseValueForVersion(version)) {
    SnapshotLicense = *std::move(value);
    SnapshotLicenseVersion = std::string(version);
  }
  // Curated data belongs to LicenseValueVersion only. Names are set when the curated text is
  // non-empty, while types are copied even when empty.
  if (version == project.LicenseValueVersion) {
    if (!project.CuratedLicense.empty()) SnapshotLicenseNames = splitNames(project.CuratedLicense);
    SnapshotLicenseTypes = project.CuratedLicenseTypes;
  }
}

std::vector<std::string> PyPIDistributionRecord::GetLicenses() const {
  // The snapshot decides only when it describes this record's own version.
  if (!SnapshotLicenseVersion.empty() && SnapshotLicenseVersion == Version) {
    std::vector<std::string> names = SnapshotLicense.DisplayNames();
    // Empty display names fall back to the curated names.
    if (names.empty()) names = SnapshotLicenseNames;
    if (!names.empty()) return names;
    // A kind of 1 (a "none" table entry) yields the licence module's reading of no licence data.
    if (SnapshotLicense.Kind == 1) return pypkg::license::Names("", {}, "");
  }
  // Otherwise the names come from the record's own expression, classifiers and licence text.
  return licenseNames(LicenseExpression, Classifiers, License);
}

std::vector<std::string> PyPIDistributionRecord::GetLicenseTypes() const {
  if (!SnapshotLicenseVersion.empty() && SnapshotLicenseVersion == Version) {
    std::vector<std::string> types = SnapshotLicense.SPDXTypes();
    if (types.empty()) types = SnapshotLicenseTypes;
    if (!types.empty()) return types;
    if (SnapshotLicense.Kind == 1) return pypkg::license::Types("", {}, "");
  }
  return licenseTypes(LicenseExpression, Classifiers, License);
}

// PyPIProjectRecord

jsonenc::Value PyPIProjectRecord::ToJSON() const {
  // Macro is written under "tran_create"; summary uses its own JSON form.
  jsonenc::Value out = {{"id", Id},
                        {"source_id", SourceId},
                        {"cname", Name},
                        {"project_name", ProjectName},
                        {"summary", Summary.ToJSON()},
                        {"version", Version},
                        {"json_path", JsonPath},
                        {"tran_create", Macro},
                        {"blocked", Blocked}};
  if (!AvailableVersions.empty()) out["available_versions"] = AvailableVersions;
  if (!LatestVersion.empty()) out["latest_version"] = LatestVersion;
  if (!Constraints.empty()) out["constraints"] = Constraints;
  if (!GitRepoUrl.empty()) out["git_repo_url"] = GitRepoUrl;
  return out;
}

const PyPIVersionMetadata* PyPIProjectRecord::MetadataFor(std::string_view version) const {
  const auto found = ReleasesMetadata.find(std::string(version));
  // The pointer refers into the project's map and stays valid only while that map is left
  // unchanged.
  return found == ReleasesMetadata.end() ? nullptr : &found->second;
}

std::pair<std::vector<std::string>, std::map<std::string, std::vector<PyPIDistributionRecord>>>
PyPIProjectRecord::ReleasesNotNil() const {
  // Returns copies. Without lazy data, the current version stands alone with no files, so Flatten
  // still yields one package.
  if (lazy_data_) return {lazy_data_->ReleasesOrder, lazy_data_->Releases};
  return {{Version}, {{Version, {}}}};
}

std::optional<rsftypes::LicenseValue> PyPIProjectRecord::snapshotLicenseValueForVersion(
    std::string_view version) const {
  // When the per-version map is present, a version missing from it gives nothing; the table and
  // the single value are not consulted.
  if (LicenseValues) {
    const auto found = LicenseValues->find(std::string(version));
    if (found == LicenseValues->end()) return std::nullopt;
    return found->second;
  }
  if (LicenseTableIndex) {
    const auto found = LicenseTableIndex->find(std::string(version));
    // A table index beyond the table's size also gives nothing.
    if (found == LicenseTableIndex->end() || found->second >= LicenseTable.size()) return std::nullopt;
    const PyPILicenseEntry& entry = LicenseTable[found->second];
    // Maps the entry's mark to a kind: empty 0, "none" 1, anything else 2.
    const std::uint8_t kind = entry.Kind.empty() ? 0 : entry.Kind == "none" ? 1 : 2;
    return rsftypes::LicenseValue{.Kind = kind, .Names = entry.Names, .Types = entry.Types};
  }
  // Last comes the single value, and only for the version it describes.
  if (!LicenseValueVersion.empty() && LicenseValueVersion == version) return LicenseValue;
  return std::nullopt;
}

bool PyPIProjectRecord::snapshotLicenseAppliesTo(std::string_view version) const {
  // The curated licence applies to LicenseValueVersion, or to an empty version when there is no
  // lazy data.
  return !LicenseValueVersion.empty() && (LicenseValueVersion == version || (version.empty() && !lazy_data_));
}

bool PyPIProjectRecord::snapshotNoneDeclaredForVersion(std::string_view version) const {
  const auto value = snapshotLicenseValueForVersion(version);
  return value && value->Kind == 1;
}

std::vector<std::string> PyPIProjectRecord::snapshotLicenseNamesForVersion(std::string_view version) const {
  // Only a kind-0 value with names is used here; kinds 1 and 2 fall through to the curated names.
  if (const auto value = snapshotLicenseValueForVersion(version); value && value->Kind == 0 && !value->Names.empty()) {
    return value->Names;
  }
  if (snapshotLicenseAppliesTo(version) && !CuratedLicense.empty()) return splitNames(CuratedLicense);
  return {};
}

std::vector<std::string> PyPIProjectRecord::snapshotLicenseTypesForVersion(std::string_view version) const {
  if (const auto value = snapshotLicenseValueForVersion(version); value && value->Kind == 0 && !value->Types.empty()) {
    return value->Types;
  }
  // Unlike the names, curated types are returned even when that list is empty.
  if (snapshotLicenseAppliesTo(version)) return CuratedLicenseTypes;
  return {};
}

std::vector<std::string> PyPIProjectRecord::licenseNamesForVersion(std::string_view version,
                                                                   const std::vector<std::string>& fallback) const {
  if (auto names = snapshotLicenseNamesForVersion(version); !names.empty()) return names;
  // When the snapshot gives no names but marks none declared, this replaces a non-empty fallback;
  // an empty fallback stays empty.
  if (!fallback.empty() && snapshotNoneDeclaredForVersion(version)) return pypkg::license::Names("", {}, "");
  return fallback;
}

std::vector<std::string> PyPIProjectRecord::licenseTypesForVersion(std::string_view version,
                                                                   const std::vector<std::string>& fallback) const {
  if (auto types = snapshotLicenseTypesForVersion(version); !types.empty()) return types;
  if (!fallback.empty() && snapshotNoneDeclaredForVersion(version)) return pypkg::license::Types("", {}, "");
  return fallback;
}

std::string PyPIProjectRecord::SnapshotLicenseDisplay() const {
  if (LicenseValueVersion.empty() || LicenseValueVersion != Version) return {};
  std::string display = LicenseValue.DisplayString();
  // An empty display text falls back to the curated text.
  return display.empty() ? CuratedLicense : display;
}

bool PyPIProjectRecord::SnapshotDeclaresNoLicense() const {
  return !LicenseValueVersion.empty() && LicenseValueVersion == Version && snapshotNoneDeclaredForVersion(Version);
}

std::optional<timetext::Time> PyPIProjectRecord::snapshotReleaseDateForVersion(std::string_view version) const {
  if (version != Version) return std::nullopt;
  // The two bytes are days since 1970, high byte first: 0x4D, 0x2A gives 77 × 256 + 42 = 19754
  // days. The pair "\xFF\xFF" is passed over.
  if (ReleaseDate.size() == 2 && ReleaseDate != "\xFF\xFF") {
    const auto days = static_cast<unsigned>(static_cast<unsigned char>(ReleaseDate[0])) << 8 |
                      static_cast<unsigned char>(ReleaseDate[1]);
    return timetext::Time(std::chrono::sys_days(std::chrono::days(days)));
  }
  if (!CuratedReleaseDate.empty()) {
    // A curated date that does not parse as a date gives nothing.
    if (auto date = timetext::Parse(timetext::Layout::kDate, CuratedReleaseDate)) return date->time;
  }
  return std::nullopt;
}

std::vector<std::unique_ptr<Flattened>> PyPIProjectRecord::Flatten(std::uint64_t repo_id) const {
  // Licences: the catalogue's when it is attached, else what the store captured.
  std::vector<std::string> fallback_names, fallback_types, stored_names, stored_types;
  std::optional<timetext::Time> stored_date;
  // With lazy data the catalogue gives the fallbacks, and the stored lists stay empty, so they
  // never replace anything below.
  if (lazy_data_) {
    fallback_names = lazy_data_->Licenses();
    fallback_types = lazy_data_->LicenseTypes();
  } else {
    if (LicenseCaptured) {
      stored_names = splitNames(CapturedLicenseDisplay);
      // A null types column becomes an empty list.
      stored_types = CapturedLicenseTypes.Strings.value_or(std::vector<std::string>{});
    }
    if (CapturedReleaseDate.Valid) stored_date = CapturedReleaseDate.Time;
  }

  // Binds copies of the order and releases, so the loop reads a stable view.
  const auto [order, releases] = ReleasesNotNil();
  std::vector<std::unique_ptr<Flattened>> packages;
  packages.reserve(order.size());
  for (const std::string& version : order) {
    static const std::vector<PyPIDistributionRecord> kNoFiles;
    const auto release = releases.find(version);
    // A version in the order but missing from the releases is flattened with no files.
    const std::vector<PyPIDistributionRecord>& files = release == releases.end() ? kNoFiles : release->second;

    auto package = std::make_unique<FlattenedPackage>();
    package->Licenses = licenseNamesForVersion(version, fallback_names);
    // Unknown licences are replaced by the captured names only when some were captured.
    if (isUnknown(package->Licenses) && !stored_names.empty()) package->Licenses = stored_names;
    package->LicenseTypes = licenseTypesForVersion(version, fallback_types);
    if (isUnknown(package->LicenseTypes) && !stored_types.empty()) package->LicenseTypes = stored_types;
    package->PublicationDate = earliestUploadTime(files);
    // The date is the earliest readable upload, else the snapshot date of the current version,
    // else the captured date (set only without lazy data).
    if (!package->PublicationDate) package->PublicationDate = snapshotReleaseDateForVersion(version);
    if (!package->PublicationDate) package->PublicationDate = stored_date;
    for (const PyPIDistributionRecord& file : files) {
      package->Distributions.push_back({file.Yanked, file.YankedReason, file.Filename});
    }
    package->Id = Id;
    package->Name = Name;
    package->ProjectName = ProjectName;
    package->Version = version;
    package->SourceId = SourceId;
    package->RepoId = repo_id;
    package->Type = "Python";
    package->JsonPath = JsonPath;
    package->AvailableVersions = AvailableVersions;
    packages.push_back(std::move(package));
  }
  return packages;
}

}  // namespace storetypes
