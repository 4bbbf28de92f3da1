#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"
#include "rsf/types/license_value.hpp"
#include "store/repo/repo_type.hpp"
#include "store/storetypes/flattened.hpp"
#include "store/storetypes/nullable.hpp"
#include "store/storetypes/records.hpp"
#include "timetext/timetext.hpp"

// The per-project PyPI catalogue ("index_json_v2/<name>/<snapshot>.json", the
// shape of PyPI's JSON interface) and the order of its releases. A catalogue
// is read with the JSON reader's rules (member names in any letter case,
// unknown members dropped, null leaving a member empty) and written back with
// exactly the members below, in their order.
namespace storetypes {

struct PyPILazyData;
struct PyPIProjectRecord;

// One distribution file of one release.
struct PyPIDistributionRecord {
  std::string CommentText;
  std::map<std::string, std::string> Digests;  // digest name to hex text; "sha256" names the file
  std::int64_t Downloads = 0;
  std::string Filename;
  bool HasSig = false;
  std::string Md5Digest;
  std::string PackageType;  // "bdist_wheel", "sdist", ...
  std::string PythonVersion;
  std::string RequiresPython;
  std::uint64_t Size = 0;  // bytes
  std::string UploadTimeIso8601;
  std::string Url;
  bool Yanked = false;
  std::string YankedReason;
  std::string Version;
  VariableStringArray RequiresDist;
  VariableStringArray ProvidesExtra;
  bool DepsCaptured = false;
  std::optional<bool> Blocked;  // a present false is written
  std::optional<ShortBlocklistRuleRecord> BlockingRule;
  std::optional<std::vector<PackageVuln>> Vulns;  // a present empty list is written
  std::string MetadataMD5Sum;
  std::vector<MetadataKV> Meta;

  // Never in JSON; filled by AddPackageMetadata.
  std::string Name;  // the project's canonical name
  VariableStringArray Classifiers;
  NullString License;
  NullString LicenseExpression;
  std::uint64_t SourceId = 0;
  std::uint64_t RepoId = 0;
  rsftypes::LicenseValue SnapshotLicense;
  std::string SnapshotLicenseVersion;  // the version SnapshotLicense describes
  std::vector<std::string> SnapshotLicenseNames;
  std::vector<std::string> SnapshotLicenseTypes;

  // Every member left out when empty, false or zero, an optional one only when absent.
  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const jsondec::Json& value);

  // Copies the project's and the catalogue's data for version `version` into
  // the record: names, ids, classifiers and licence texts, and the snapshot
  // licence that applies to the version.
  void AddPackageMetadata(const PyPILazyData& lazy, const PyPIProjectRecord& project, std::string_view version,
                          std::uint64_t repo_id);
  const std::string& GetName() const { return Name; }
  const std::string& GetCName() const { return Name; }
  const std::string& GetVersion() const { return Version; }
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  store::repo::RepoType GetRepoType() const { return store::repo::RepoType::kPython; }
  // The snapshot licence when it describes this version, else the licence
  // module's reading of the expression, classifiers and licence text.
  std::vector<std::string> GetLicenses() const;
  std::vector<std::string> GetLicenseTypes() const;
  // The upload time, when it reads as RFC 3339.
  std::optional<timetext::Time> GetPublicationDate() const;
  void SetBlocked(bool blocked) { Blocked = blocked; }
  // A rule with a non-zero id replaces the blocking rule; null or id 0 changes nothing.
  void SetBlockingRule(const BlocklistRule* rule);
};

// The project metadata that a catalogue's "info" and a project's attached
// catalogue data have in common.
struct PyPIProjectMetadata {
  NullString Author;
  NullString AuthorEmail;
  NullString BugtrackUrl;
  VariableStringArray Classifiers;
  NullString Description;
  NullString DescriptionContentType;
  NullString DocsUrl;
  NullString DownloadUrl;
  NullString HomePage;
  NullString Keywords;
  NullString License;
  NullString LicenseExpression;
  NullString Maintainer;
  NullString MaintainerEmail;
  NullString PackageUrl;
  VariableStringArray Platform;
  NullString ProjectUrl;
  RawJSON ProjectUrls;
  NullString ReleaseUrl;
  VariableStringArray RequiresDist;
  RawJSON RequiresPython;
  NullString RemoteSHA;
};

// The project metadata of a catalogue ("info").
struct PyPIPackageInfo : PyPIProjectMetadata {
  std::string Name;
  NullString Summary;
  std::string Version;
  std::string UploadTimeIso8601;
  NullString MD5Digest;
  NullString Sha256Digest;

  // Nullable texts and raw JSON always written (null when absent), the lists
  // and the upload time left out when empty. Fails when a raw JSON member does
  // not hold JSON.
  core::Result<jsonenc::Value> ToJSON() const;
  core::Status UnmarshalJSON(const jsondec::Json& value);
};

// A project's catalogue at one snapshot.
struct PyPIPackageJSONRecord {
  std::optional<PyPIPackageInfo> Info;
  std::optional<std::map<std::string, std::vector<PyPIDistributionRecord>>> Releases;  // by version text
  std::vector<std::string> ReleasesOrder;
  std::uint64_t LastSerial = 0;

  // {"info" (left out when absent), "releases" (null when absent),
  // "releases_order" (left out when empty), "last_serial"}.
  core::Result<jsonenc::Value> ToJSON() const;
  // The compact JSON text, without a final newline.
  core::Result<std::string> MarshalJSON() const;

  // The catalogue data a project record uses. Without "info" the metadata is empty.
  PyPILazyData GetLazyData() const;
};

// Reads a catalogue; a member of the wrong kind fails the whole document.
core::Result<PyPIPackageJSONRecord> ParsePyPIPackageJSON(std::string_view json);

// Reads a catalogue without the releases whose version `keep_release` refuses:
// those are checked for syntax only, and never built.
core::Result<PyPIPackageJSONRecord> ParsePyPIPackageJSON(
    std::string_view json, const std::function<bool(std::string_view version)>& keep_release);

// The dependency metadata of one release.
struct PyPIVersionMetadata {
  std::vector<std::string> RequiresDist;  // PEP 508 requirements
  std::string RequiresPython;             // a specifier set
  std::vector<std::string> ProvidesExtra;
  std::vector<std::string> WheelTags;  // not in JSON, nor the two flags below
  bool HasSdist = false;
  bool WtagsCaptured = false;

  // Exactly {"requires_dist", "requires_python", "provides_extra"}, every one
  // always written (empty lists as []).
  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const { return jsonenc::encode(ToJSON()); }
  core::Status UnmarshalJSON(const jsondec::Json& value);

  friend bool operator==(const PyPIVersionMetadata&, const PyPIVersionMetadata&) = default;
};

// 0 for "bdist_wheel", 1 for "sdist", 2 for any other package type (read
// trimmed and in lower case).
int pypiPackageTypeRank(std::string_view package_type);

// The order of distribution records. Versions ascend in PEP 440 order, versions
// that are no PEP 440 version first; within one version text, other package
// types come before sdists and sdists before wheels, then earlier uploads first
// (an upload time that is missing or no RFC 3339 time counts as the earliest).
// Where that leaves two records unordered (two spellings of one PEP 440 version,
// two texts that are no versions) the version texts' byte order decides, so
// that this is a strict weak ordering that sorting may rely on.
bool DistributionOrderLess(const PyPIDistributionRecord& a, const PyPIDistributionRecord& b);

// Sorts records by DistributionOrderLess, keeping equal ones in their order.
void SortDistributions(std::vector<PyPIDistributionRecord>& records);

// The release versions newest first: the reverse of the distribution order over
// one record per version, so versions that are no PEP 440 version come last.
std::vector<std::string> ReleasesOrderOf(
    const std::map<std::string, std::vector<PyPIDistributionRecord>>& releases);

}  // namespace storetypes
