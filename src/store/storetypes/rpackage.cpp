/*
 * Gives the R package record its ordering, identity and JSON form. ToJSON and UnmarshalJSON use
 * the same keys, with their mixed lower- and upper-case spellings. The decoder reads fields in
 * groups of one type, handling plain values, nullable wrappers and the file list, into a copy that
 * replaces the record only when every group succeeds.
 */
#include "store/storetypes/rpackage.hpp"

#include "core/text.hpp"
#include "jsondec/jsondec.hpp"
#include "rsf/types/sanitize.hpp"

namespace storetypes {

namespace {

// A nullable member, read through its own JSON decoder.
template <class Nullable>
core::Status getNullable(const nlohmann::json& object, std::string_view key, Nullable& out) {
  // An absent key leaves the member as it was. A present one, null included, is passed as JSON
  // text to the member's own decoder.
  const nlohmann::json* value = jsondec::Find(object, key);
  if (value == nullptr) {
    return {};
  }
  return out.UnmarshalJSON(value->dump());
}

}  // namespace

// Filtering compares the sanitised CRAN form of the version, not the raw text.
std::string ArchivedPkgFile::GetFilterVersion() const {
  return rsftypes::SanitizeCranVersion(Version);
}

// Names are compared without case first, then by bytes, which keeps the order strict. For example,
// "ABC" sorts before "abc" because 'A' < 'a'.
bool NameLess(std::string_view a, std::string_view b) {
  const std::string mine = core::to_lower(a);
  const std::string theirs = core::to_lower(b);
  if (mine != theirs) {
    return mine < theirs;
  }
  return a < b;
}

bool RPackageRecord::Less(const RPackageRecord& other) const { return NameLess(Name, other.Name); }

// Identity is the name together with the source id; other fields and a null pointer do not count.
bool RPackageRecord::Equal(const RPackageRecord* other) const {
  return other != nullptr && Name == other->Name && SourceId == other->SourceId;
}

jsonenc::Value RPackageRecord::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  out["name"] = Name;
  if (!BiocRepo.empty()) out["bioc_repo"] = BiocRepo;
  if (!BiocVersion.empty()) out["bioc_version"] = BiocVersion;
  out["json_path"] = JsonPath;
  // files starts as null and stays null when there are no files.
  jsonenc::Value files = nullptr;
  for (const rsftypes::CheckpointPackageSnippet& file : Files) {
    files.push_back(file.ToJSON());
  }
  out["files"] = std::move(files);
  out["Id"] = Id;
  out["SourceId"] = SourceId;
  out["Version"] = Version;
  out["Summary"] = Summary.ToJSON();
  out["Sha256Sum"] = Sha256Sum;
  out["RDep"] = RDep.ToJSON();
  out["Path"] = Path.ToJSON();
  // constraints and archived are written only when non-empty or true.
  if (!Constraints.empty()) out["constraints"] = Constraints;
  if (Archived) out["archived"] = true;
  out["depends"] = Depends.ToJSON();
  out["imports"] = Imports.ToJSON();
  out["suggests"] = Suggests.ToJSON();
  out["linking_to"] = LinkingTo.ToJSON();
  out["enhances"] = Enhances.ToJSON();
  out["needs_compilation"] = NeedsCompilation.ToJSON();
  out["license"] = License;
  out["os_type"] = OSType.ToJSON();
  out["tran_create"] = TranCreate;
  out["tran_delete"] = TranDelete.ToJSON();
  out["tran_archive"] = TranArchive.ToJSON();
  return out;
}

core::Status RPackageRecord::UnmarshalJSON(const nlohmann::json& value) {
  if (auto object = jsondec::ExpectObject(value, "RPackageRecord"); !object) {
    return object;
  }
  RPackageRecord read = *this;
  // Each braced list needs one pointer type, so the string fields are read together here.
  for (const auto& [key, field] : {std::pair{"name", &read.Name},
                                   {"bioc_repo", &read.BiocRepo},
                                   {"bioc_version", &read.BiocVersion},
                                   {"json_path", &read.JsonPath},
                                   {"Version", &read.Version},
                                   {"Sha256Sum", &read.Sha256Sum},
                                   {"constraints", &read.Constraints},
                                   {"license", &read.License}}) {
    if (auto status = jsondec::Get(value, key, *field); !status) return status;
  }
  // Id, SourceId and TranCreate share one type and so share a loop.
  for (const auto& [key, field] :
       {std::pair{"Id", &read.Id}, {"SourceId", &read.SourceId}, {"tran_create", &read.TranCreate}}) {
    if (auto status = jsondec::Get(value, key, *field); !status) return status;
  }
  if (auto status = jsondec::Get(value, "archived", read.Archived); !status) return status;
  for (const auto& [key, field] : {std::pair{"Summary", &read.Summary},
                                   {"RDep", &read.RDep},
                                   {"Path", &read.Path},
                                   {"depends", &read.Depends},
                                   {"imports", &read.Imports},
                                   {"suggests", &read.Suggests},
                                   {"linking_to", &read.LinkingTo},
                                   {"enhances", &read.Enhances},
                                   {"needs_compilation", &read.NeedsCompilation},
                                   {"os_type", &read.OSType}}) {
    // Nullable members go through getNullable, which passes their text to each member's own
    // decoder.
    if (auto status = getNullable(value, key, *field); !status) return status;
  }
  // These two share a type that differs from the group above, so they need their own list.
  for (const auto& [key, field] :
       {std::pair{"tran_delete", &read.TranDelete}, {"tran_archive", &read.TranArchive}}) {
    if (auto status = getNullable(value, key, *field); !status) return status;
  }
  // Each file is decoded by its own UnmarshalJSON, and any failure returns before the record is
  // replaced.
  if (auto status =
          jsondec::GetList(value, "files", read.Files,
                           [](const nlohmann::json& element, rsftypes::CheckpointPackageSnippet& file) {
                             return file.UnmarshalJSON(element);
                           });
      !status) {
    return status;
  }
  *this = std::move(read);
  return {};
}

}  // namespace storetypes
