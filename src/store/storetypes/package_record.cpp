/*
 * Adds helper methods to the package records: license lists, a publication date chosen from
 * several dates, a short form of the blocking rule, identifiers, whitespace trimming and the JSON
 * document form. PackageRecord and PackageVersionRecord share the unnamed-namespace helpers, so
 * both fall back the same way for licenses, dates, versions and vulnerability lists. The records
 * differ in JSON output: PackageVersionRecord always writes blocked and blocking_rule, while
 * PackageRecord writes them only when they are set.
 */
#include "store/storetypes/package_record.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "rsf/types/sanitize.hpp"
#include "store/storetypes/licenses/licenses.hpp"

namespace storetypes {

namespace {

// When the license text splits into no parts, the list is the single entry "UNKNOWN" and never
// empty.
std::vector<std::string> licensesOrUnknown(std::string_view license) {
  std::vector<std::string> parts = licenses::SplitLicenseStringR(license);
  if (parts.empty()) {
    return {"UNKNOWN"};
  }
  return parts;
}

// Prefers the publication date, then the package date; the result is empty only when both are
// invalid.
std::optional<timetext::Time> publishedOrPackaged(const NullTime& published, const NullTime& packaged) {
  if (published.Valid) return published.Time;
  if (packaged.Valid) return packaged.Time;
  return std::nullopt;
}

// An empty description gives a NullString that is not valid. The result always holds a rule.
std::optional<ShortBlocklistRuleRecord> shortRule(const BlocklistRule& rule) {
  std::string description = rule.GetDescription();
  const bool valid = !description.empty();
  return ShortBlocklistRuleRecord(rule.GetId(), NullString{.String = std::move(description), .Valid = valid});
}

// An unset version is written as null, whatever text Raw holds.
jsonenc::Value versionJSON(const util::Version& version) {
  return version.Set ? jsonenc::Value(version.Raw) : jsonenc::Value(nullptr);
}

jsonenc::Value vulnsJSON(const std::vector<PackageVuln>& vulns) {
  jsonenc::Value list = jsonenc::Value::array();
  for (const PackageVuln& vuln : vulns) list.push_back(vuln.ToJSON());
  return list;
}

void trim(std::string& text) {
  text = std::string(core::trim_space(text));
}

// A NullString that is not valid is left untouched, so its stale text stays as it is.
void trim(NullString& text) {
  if (text.Valid) trim(text.String);
}

}  // namespace

std::vector<std::string> PackageRecord::GetLicenses() const {
  return licensesOrUnknown(License);
}

std::vector<std::string> PackageRecord::GetLicenseTypes() const {
  return licenses::StandardizeLicenseR(License);
}

// When ingesting, only Occurred counts and there is no fallback. Otherwise the publication date
// comes first, then the package date.
std::optional<timetext::Time> PackageRecord::GetPublicationDate(bool ingest) const {
  if (ingest) {
    return Occurred.Valid ? std::optional(Occurred.Time) : std::nullopt;
  }
  return publishedOrPackaged(DatePublication, Date);
}

// A null rule leaves any rule already set in place; it does not clear it.
void PackageRecord::SetBlockingRule(const BlocklistRule* rule) {
  if (rule != nullptr) BlockingRule = shortRule(*rule);
}

// A non-zero Id wins. Otherwise Path is appended with no separator and whether or not it is valid:
// Name "pkg", Raw "1.0" and Path "/lib" give "pkg_1.0/lib".
std::string PackageRecord::GraphId() const {
  if (Id != 0) return std::to_string(Id);
  return Name + "_" + Version.Raw + Path.String;
}

// Each part is trimmed and an invalid Path counts as empty: " a ", "1.0", "c" with no path give
// "a+1.0+c+".
std::string PackageRecord::UniqueId() const {
  return fmt::format("{}+{}+{}+{}", core::trim_space(Name), core::trim_space(Version.Raw),
                     core::trim_space(Checksum), core::trim_space(Path.Valid ? Path.String : std::string()));
}

void PackageRecord::Trim() {
  for (std::string* text :
       {&Name, &Type, &Description, &AuthorsR, &Author, &Maintainer, &License, &URL, &BugReports}) {
    trim(*text);
  }
  for (NullString* text :
       {&Title, &Repository, &NeedsCompilation, &Depends, &Imports, &Suggests, &LinkingTo, &Enhances}) {
    trim(*text);
  }
}

// id is omitted when it is 0, and Nullable fields are written as null when not valid. The trailing
// fields are omitted when false, empty or absent, but Blocked is written whenever it is present,
// even as false.
jsonenc::Value PackageRecord::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  if (Id != 0) out["id"] = Id;
  out["source_id"] = SourceId;
  out["repository"] = Repository.ToJSON();
  out["checksum"] = Checksum;
  out["name"] = Name;
  out["version"] = versionJSON(Version);
  out["tran_create"] = TranCreate;
  out["tran_delete"] = TranDelete.ToJSON();
  out["tran_archive"] = TranArchive.ToJSON();
  out["type"] = Type;
  out["description"] = Description;
  out["package_date"] = Date.ToJSON();
  out["date_publication"] = DatePublication.ToJSON();
  out["authors_r"] = AuthorsR;
  out["author"] = Author;
  out["maintainer"] = Maintainer;
  out["license"] = License;
  out["url"] = URL;
  out["bug_reports"] = BugReports;
  out["occurred"] = Occurred.ToJSON();
  out["depends"] = Depends.ToJSON();
  out["imports"] = Imports.ToJSON();
  out["suggests"] = Suggests.ToJSON();
  out["linking_to"] = LinkingTo.ToJSON();
  out["enhances"] = Enhances.ToJSON();
  out["needs_compilation"] = NeedsCompilation.ToJSON();
  out["system_requirements"] = SystemReqs.ToJSON();
  out["installed"] = Installed;
  out["title"] = Title.ToJSON();
  out["package_size"] = Size.ToJSON();
  out["path"] = Path.ToJSON();
  out["r_dep"] = RDep.ToJSON();
  out["os_type"] = OSType.ToJSON();
  out["readme"] = Readme.ToJSON();
  out["remote_sha"] = RemoteSha.ToJSON();
  out["collate"] = Collate.ToJSON();
  out["bioc_views"] = BiocViews.ToJSON();
  if (Archived) out["is_archived"] = true;
  if (!ReadmeData.empty()) out["readme_data"] = ReadmeData;
  if (!GitRepoUrl.empty()) out["git_repo_url"] = GitRepoUrl;
  if (!BiocRepo.empty()) out["bioc_repo"] = BiocRepo;
  if (!BiocVersion.empty()) out["bioc_version"] = BiocVersion;
  if (Blocked) out["blocked"] = *Blocked;
  if (BlockingRule) out["blocking_rule"] = BlockingRule->ToJSON();
  if (Vulns) out["vulns"] = vulnsJSON(*Vulns);
  return out;
}

std::string PackageVersionRecord::GetFilterVersion() const {
  return rsftypes::SanitizeCranVersion(Version.Raw);
}

std::vector<std::string> PackageVersionRecord::GetLicenses() const {
  return licensesOrUnknown(License);
}

std::vector<std::string> PackageVersionRecord::GetLicenseTypes() const {
  return licenses::StandardizeLicenseR(License);
}

// ingest is ignored, so this always uses the publication date, then the package date.
std::optional<timetext::Time> PackageVersionRecord::GetPublicationDate(bool /*ingest*/) const {
  return publishedOrPackaged(DatePublication, Date);
}

void PackageVersionRecord::SetBlockingRule(const BlocklistRule* rule) {
  if (rule != nullptr) BlockingRule = shortRule(*rule);
}

// blocked is always written and blocking_rule becomes null when there is no rule. id comes from
// PackageId and is omitted when 0. path and metadata appear only when non-empty.
jsonenc::Value PackageVersionRecord::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  if (PackageId != 0) out["id"] = PackageId;
  out["source_id"] = SourceId;
  out["version"] = versionJSON(Version);
  out["package_date"] = Date.ToJSON();
  out["date_publication"] = DatePublication.ToJSON();
  out["license"] = License;
  out["name"] = Name;
  if (!Path.empty()) out["path"] = Path;
  out["blocked"] = Blocked;
  out["blocking_rule"] = BlockingRule ? BlockingRule->ToJSON() : jsonenc::Value(nullptr);
  if (Vulns) out["vulns"] = vulnsJSON(*Vulns);
  if (!Meta.empty()) {
    jsonenc::Value list = jsonenc::Value::array();
    for (const MetadataKV& pair : Meta) list.push_back(pair.ToJSON());
    out["metadata"] = std::move(list);
  }
  return out;
}

}  // namespace storetypes
