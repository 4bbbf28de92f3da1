/*
 * Gives the JSON forms of DbInfo and CheckpointPackageSnippet, a snippet's identity and filter
 * version, and snippet equality. Times travel as RFC 3339 text, with the zero time written as
 * kZeroTime and kZeroTime or an empty text read back as the zero time. Each UnmarshalJSON decodes
 * into a copy of the current value and assigns it only after every key succeeded, so an error
 * leaves the object as it was. DbInfo is not in a snippet's JSON yet takes part in its equality.
 */
#include "rsf/types/snippet.hpp"

#include "jsondec/jsondec.hpp"
#include "rsf/types/sanitize.hpp"

namespace rsftypes {

namespace {

// Go's zero time, which the server writes for a time it does not know.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

// The zero Time maps to kZeroTime instead of being formatted; any other time is formatted as RFC
// 3339 with fractional seconds.
std::string timeText(timetext::Time time) {
  return time == timetext::Time{} ? std::string(kZeroTime) : timetext::FormatRFC3339Nano({.time = time});
}

// An empty text or kZeroTime gives the zero time, but only when the key is present, so an absent
// key leaves out unchanged. Any other text must parse as RFC 3339 or the parse error is returned:
// "yesterday" fails, "2024-01-15T10:00:00Z" sets out.
core::Status getTime(const nlohmann::json& object, std::string_view name, timetext::Time& out) {
  std::string text;
  CORE_TRY(jsondec::Get(object, name, text));
  if (text.empty() || text == kZeroTime) {
    if (jsondec::Find(object, name) != nullptr) out = {};
    return {};
  }
  CORE_ASSIGN_OR_RETURN(const timetext::ZonedTime read, timetext::Parse(timetext::Layout::kRFC3339, text));
  out = read.time;
  return {};
}

}  // namespace

jsonenc::Value DbInfo::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  // Texts are written only when non-empty, while the three times are always written and
  // package_size only when non-zero.
  const auto text = [&out](const char* key, const std::string& value) {
    if (!value.empty()) out[key] = value;
  };
  text("repository", Repository);
  text("type", Type);
  text("description", Description);
  out["package_date"] = timeText(Date);
  out["date_publication"] = timeText(DatePublication);
  text("authors_r", AuthorsR);
  text("author", Author);
  text("maintainer", Maintainer);
  text("url", URL);
  text("remote_sha", RemoteSha);
  text("bug_reports", BugReports);
  out["occurred"] = timeText(Occurred);
  if (Size != 0) out["package_size"] = Size;
  text("readme", Readme);
  text("system_requirements", SystemReqs);
  text("collate", Collate);
  text("bioc_views", BiocViews);
  return out;
}

core::Status DbInfo::UnmarshalJSON(const nlohmann::json& value) {
  using jsondec::Get;
  CORE_TRY(jsondec::ExpectObject(value, "DbInfo"));
  // All seventeen reads run into the copy while the list is built, before the loop; the loop then
  // returns the first failure in list order, so a later key may already be decoded into the
  // discarded copy.
  DbInfo read = *this;
  for (auto status :
       {Get(value, "repository", read.Repository), Get(value, "type", read.Type),
        Get(value, "description", read.Description), getTime(value, "package_date", read.Date),
        getTime(value, "date_publication", read.DatePublication), Get(value, "authors_r", read.AuthorsR),
        Get(value, "author", read.Author), Get(value, "maintainer", read.Maintainer), Get(value, "url", read.URL),
        Get(value, "remote_sha", read.RemoteSha), Get(value, "bug_reports", read.BugReports),
        getTime(value, "occurred", read.Occurred), Get(value, "package_size", read.Size),
        Get(value, "readme", read.Readme), Get(value, "system_requirements", read.SystemReqs),
        Get(value, "collate", read.Collate), Get(value, "bioc_views", read.BiocViews)}) {
    CORE_TRY(status);
  }
  *this = std::move(read);
  return {};
}

std::string CheckpointPackageSnippet::GetFilterVersion() const {
  return SanitizeCranVersion(Version);
}

// A non-zero DbId wins; otherwise the parts join with no separator before Path: "pkg", "1.0" and
// "src/a.tar.gz" give "pkg_1.0src/a.tar.gz".
std::string CheckpointPackageSnippet::Id() const {
  if (DbId != 0) {
    return std::to_string(DbId);
  }
  return Name + "_" + Version + Path;
}

jsonenc::Value CheckpointPackageSnippet::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  // Keys follow field order; archived, r_dep and path are written only when set, the other fields
  // always, and DbInfo and RVer never.
  out["s"] = Summary;
  out["db_id"] = DbId;
  out["name"] = Name;
  if (Archived) out["archived"] = true;
  out["v"] = Version;
  out["sha_original"] = Sha256SumOriginal;
  out["sha_rewritten"] = Sha256SumRewritten;
  if (!RDep.empty()) out["r_dep"] = RDep;
  if (!Path.empty()) out["path"] = Path;
  out["fsh"] = FieldSetHash;
  out["tran_create"] = TranCreate;
  out["tran_delete"] = TranDelete;
  out["tran_archive"] = TranArchive;
  out["readme_data"] = ReadmeData;
  // The range object appears only when Snapshots holds a value, and its less_than key only when
  // non-empty.
  if (Snapshots) {
    jsonenc::Value range = jsonenc::Value::object();
    range["starting_snapshot"] = Snapshots->StartingSnapshot;
    range["latest_snapshot"] = Snapshots->LatestSnapshot;
    if (!Snapshots->LessThanSnapshot.empty()) range["less_than"] = Snapshots->LessThanSnapshot;
    out["snapshots"] = std::move(range);
  }
  out["fsd"] = FieldSetData;
  return out;
}

core::Status CheckpointPackageSnippet::UnmarshalJSON(const nlohmann::json& value) {
  using jsondec::Get;
  if (auto object = jsondec::ExpectObject(value, "CheckpointPackageSnippet"); !object) return object;
  CheckpointPackageSnippet read = *this;
  // All fifteen reads run into the copy while the list is built; the loop returns the first
  // failure in list order.
  for (auto status : {Get(value, "s", read.Summary), Get(value, "db_id", read.DbId),
                      Get(value, "name", read.Name), Get(value, "archived", read.Archived),
                      Get(value, "v", read.Version), Get(value, "sha_original", read.Sha256SumOriginal),
                      Get(value, "sha_rewritten", read.Sha256SumRewritten), Get(value, "r_dep", read.RDep),
                      Get(value, "path", read.Path), Get(value, "fsh", read.FieldSetHash),
                      Get(value, "tran_create", read.TranCreate), Get(value, "tran_delete", read.TranDelete),
                      Get(value, "tran_archive", read.TranArchive),
                      Get(value, "readme_data", read.ReadmeData), Get(value, "fsd", read.FieldSetData)}) {
    if (!status) return status;
  }
  // A JSON null clears Snapshots; an object is decoded over the current range, or over a default
  // one when there is none; an absent key leaves Snapshots as it was.
  if (const auto* range = jsondec::Find(value, "snapshots"); range != nullptr && range->is_null()) {
    read.Snapshots.reset();
  } else if (range != nullptr) {
    // Any value that is neither null nor an object fails here.
    if (auto object = jsondec::ExpectObject(*range, "SnapshotAvailability"); !object) return object;
    SnapshotAvailability available = read.Snapshots.value_or(SnapshotAvailability{});
    for (auto status : {Get(*range, "starting_snapshot", available.StartingSnapshot),
                        Get(*range, "latest_snapshot", available.LatestSnapshot),
                        Get(*range, "less_than", available.LessThanSnapshot)}) {
      if (!status) return status;
    }
    read.Snapshots = std::move(available);
  }
  *this = std::move(read);
  return {};
}

// Compares every other field through std::tie, then RVer last through its Equals method.
bool CheckpointPackageSnippet::operator==(const CheckpointPackageSnippet& other) const {
  return std::tie(Summary, DbId, Name, Archived, Version, Sha256SumOriginal, Sha256SumRewritten, RDep, Path,
                  FieldSetHash, TranCreate, TranDelete, TranArchive, DbInfo, ReadmeData, Snapshots,
                  FieldSetData) == std::tie(other.Summary, other.DbId, other.Name, other.Archived,
                                            other.Version, other.Sha256SumOriginal, other.Sha256SumRewritten,
                                            other.RDep, other.Path, other.FieldSetHash, other.TranCreate,
                                            other.TranDelete, other.TranArchive, other.DbInfo,
                                            other.ReadmeData, other.Snapshots, other.FieldSetData) &&
         RVer.Equals(other.RVer);
}

}  // namespace rsftypes
