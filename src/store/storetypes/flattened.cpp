/*
 * Adds serialization and small accessors for the flat package view. Each ToJSON builds an
 * insertion-ordered object and adds optional members only when they are set, while the list helper
 * turns any vector of types that have ToJSON into a JSON array.
 */
#include "store/storetypes/flattened.hpp"

#include <fmt/format.h>

namespace storetypes {

namespace {

template <class T>
jsonenc::Value list(const std::vector<T>& items) {
  jsonenc::Value out = jsonenc::Value::array();
  for (const T& item : items) out.push_back(item.ToJSON());
  return out;
}

}  // namespace

// Decodes into a copy and assigns only after both members are read, so a failure on "value" leaves
// this record unchanged even though "key" was already read.
core::Status MetadataKV::UnmarshalJSON(const jsondec::Json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "MetadataKV"));
  MetadataKV read = *this;
  CORE_TRY(jsondec::Get(value, "key", read.Key));
  CORE_TRY(jsondec::Get(value, "value", read.Value));
  *this = std::move(read);
  return {};
}

jsonenc::Value Distribution::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  if (Yanked) out["yanked"] = true;
  if (!YankedReason.empty()) out["yanked_reason"] = YankedReason;
  if (!File.empty()) out["file"] = File;
  return out;
}

std::optional<timetext::Time> FlattenedPackage::GetPublicationDate(bool prefer_ingest_date) const {
  if (prefer_ingest_date && IngestDate) return IngestDate;
  return PublicationDate;
}

store::repo::RepoType FlattenedPackage::GetRepoType() const {
  // Text that FromString does not recognise, including the empty text, maps to kInvalid instead of
  // failing.
  return store::repo::FromString(Type).value_or(store::repo::RepoType::kInvalid);
}

std::string FlattenedPackage::GraphId() const {
  if (Id != 0) return fmt::format("{}", Id);
  // There is no separator before the path: name abc, version 1.0 and path /x give abc_1.0/x.
  return Name + "_" + Version + Path;
}

jsonenc::Value FlattenedPackage::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  if (Id != 0) out["id"] = Id;
  out["name"] = Name;
  if (!Path.empty()) out["path"] = Path;
  if (!ProjectName.empty()) out["project_name"] = ProjectName;
  if (!Version.empty()) out["version"] = Version;
  out["type"] = Type;
  if (!Metadata.empty()) out["metadata"] = list(Metadata);
  if (!Vulns.empty()) out["vulns"] = list(Vulns);
  out["source_id"] = SourceId;
  if (RepoId != 0) out["repo_id"] = RepoId;
  // Present counts are written even when both are zero; only a missing Downloads drops the member.
  if (Downloads) {
    out["downloads"] = {{"exact_matches", Downloads->ExactMatches}, {"package_matches", Downloads->PackageMatches}};
  }
  if (!Licenses.empty()) out["licenses"] = Licenses;
  if (!LicenseTypes.empty()) out["license_types"] = LicenseTypes;
  if (!Dependencies.empty()) {
    // Dependencies is a std::map, so kinds come out sorted by name whatever order they were set
    // in; each kind becomes an array of its entries' own JSON.
    out["dependencies"] = jsonenc::object_from_map(Dependencies, [](const auto& entries) {
      jsonenc::Value kind = jsonenc::Value::array();
      for (const auto& dependency : entries) kind.push_back(dependency->ToJSON());
      return kind;
    });
  }
  if (!SysReqs.empty()) out["system_requirements"] = SysReqs;
  out["blocked"] = Blocked;
  if (BlockInfo) out["blocking_rule"] = BlockInfo->ToJSON();
  if (Snapshots) {
    jsonenc::Value range = {{"starting_snapshot", Snapshots->StartingSnapshot},
                            {"latest_snapshot", Snapshots->LatestSnapshot}};
    // An empty less-than bound is omitted, while the starting and latest snapshots are always
    // written.
    if (!Snapshots->LessThanSnapshot.empty()) range["less_than"] = Snapshots->LessThanSnapshot;
    out["snapshots"] = std::move(range);
  }
  if (Transactions) out["transactions"] = {{"create", Transactions->Create}, {"archive", Transactions->Archive}};
  if (!Distributions.empty()) out["distributions"] = list(Distributions);
  if (!AvailableVersions.empty()) out["available_versions"] = AvailableVersions;
  return out;
}

}  // namespace storetypes
