/*
 * Gives the JSON form of archived versions and of CRAN and Bioconductor checkpoint elements, and
 * fills in missing PyPI release dates. Each UnmarshalJSON decodes into a copy of the current
 * object and assigns it back only after every key decoded, so an error leaves the object as it
 * was. FullManifestSnapshot hands each file and archive entry to that entry's own ToJSON and
 * UnmarshalJSON.
 */
#include "rsf/types/records.hpp"

#include "jsondec/jsondec.hpp"

namespace rsftypes {

jsonenc::Value CheckpointPackageArchived::ToJSON() const {
  return {{"v", Version}, {"s", Size}, {"m", MTime}};
}

core::Status CheckpointPackageArchived::UnmarshalJSON(const nlohmann::json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "CheckpointPackageArchived"));
  // CORE_TRY returns before the final assignment, so a failing key never reaches *this.
  CheckpointPackageArchived read = *this;
  CORE_TRY(jsondec::Get(value, "v", read.Version));
  CORE_TRY(jsondec::Get(value, "s", read.Size));
  CORE_TRY(jsondec::Get(value, "m", read.MTime));
  *this = std::move(read);
  return {};
}

jsonenc::Value FullManifestSnapshot::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  out["s"] = Snapshot;
  if (Deleted) out["d"] = true;
  // Adds a key only for a non-empty list, so an element without files or archive carries no "f" or
  // "a" key at all.
  const auto list = [&out](const char* key, const auto& items) {
    if (items.empty()) return;
    jsonenc::Value array = jsonenc::Value::array();
    for (const auto& item : items) array.push_back(item.ToJSON());
    out[key] = std::move(array);
  };
  list("f", Files);
  list("a", Archived);
  return out;
}

core::Status FullManifestSnapshot::UnmarshalJSON(const nlohmann::json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "FullManifestSnapshot"));
  FullManifestSnapshot read = *this;
  // Each list element decodes through its own UnmarshalJSON, which reports the element's error.
  const auto element = [](const nlohmann::json& item, auto& out) { return out.UnmarshalJSON(item); };
  CORE_TRY(jsondec::Get(value, "s", read.Snapshot));
  CORE_TRY(jsondec::Get(value, "d", read.Deleted));
  CORE_TRY(jsondec::GetList(value, "f", read.Files, element));
  CORE_TRY(jsondec::GetList(value, "a", read.Archived, element));
  *this = std::move(read);
  return {};
}

void NormalizeReldates(std::vector<FullPackageRecordPyPI>& records) {
  for (FullPackageRecordPyPI& record : records) {
    for (FullManifestSnapshotPyPI& snapshot : record.Snapshots) {
      // Only empty dates are filled; a non-empty date of any length, even four bytes, stays as it
      // is.
      if (snapshot.ReleaseDate.empty()) {
        snapshot.ReleaseDate = "\xFF\xFF";
      }
    }
  }
}

}  // namespace rsftypes
