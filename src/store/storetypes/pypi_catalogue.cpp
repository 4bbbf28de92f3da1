/*
 * Converts the PyPI catalogue records between JSON and their structs, and orders distribution
 * files and releases. Each UnmarshalJSON decodes into a copy of the object and assigns it back
 * only after every member has been read, so a failed read leaves the target unchanged and members
 * missing from the JSON keep their values. Both ParsePyPIPackageJSON overloads build the record
 * through readPyPIPackageJSON; the second passes a filter to the parser that drops refused
 * releases. Ordering builds one OrderKey per record (version text, parsed PEP 440 version, package
 * type rank, upload time), and keyLess compares these keys.
 */
#include "store/storetypes/pypi_catalogue.hpp"

#include <algorithm>
#include <numeric>

#include "core/text.hpp"
#include "python-packaging/version/version.hpp"
#include "store/storetypes/pypi_project.hpp"

namespace storetypes {

namespace {

using jsondec::Json;

// A member read by its own decoder when present.
template <class Field>
core::Status getField(const Json& object, std::string_view name, Field& field) {
  // A missing member leaves the field untouched and succeeds; a present null is still handed to
  // the field's own decoder, unlike getOptional.
  const Json* value = jsondec::Find(object, name);
  if (value == nullptr) return {};
  return field.UnmarshalJSON(*value);
}

// An optional member: null or missing leaves it absent.
template <class Field>
core::Status getOptional(const Json& object, std::string_view name, std::optional<Field>& field) {
  // emplace replaces any earlier value with a default-constructed one before decoding, so nothing
  // of the old value is kept.
  const Json* value = jsondec::Find(object, name);
  if (value == nullptr || value->is_null()) return {};
  return field.emplace().UnmarshalJSON(*value);
}

// Decodes into a local map and assigns it only after every entry is a string, so {"sha256": "ab",
// "md5": 5} fails and leaves the digests as they were; a missing or null member also keeps them.
core::Status getDigests(const Json& object, std::map<std::string, std::string>& digests) {
  const Json* value = jsondec::Find(object, "digests");
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_object()) {
    return core::fail("json: cannot unmarshal {} into field digests of type map", value->type_name());
  }
  std::map<std::string, std::string> read;
  for (const auto& [name, digest] : value->items()) {
    if (!digest.is_string()) {
      return core::fail("json: cannot unmarshal {} into field digests of type string", digest.type_name());
    }
    read.emplace(name, digest.get<std::string>());
  }
  digests = std::move(read);
  return {};
}

// A text-or-list member, left out when it holds no text.
void putStrings(jsonenc::Value& out, std::string_view name, const VariableStringArray& strings) {
  // An unset list and an empty one both write nothing, so neither form survives a round trip.
  if (strings.Strings && !strings.Strings->empty()) out[std::string(name)] = strings.ToJSON();
}

// What orders a distribution record.
struct OrderKey {
  // A view into the record's Version or the map's key, so a key may be used only while that text
  // stays in place.
  std::string_view version;
  std::optional<pypkg::version::Version> parsed;  // absent: no PEP 440 version
  // From pypiPackageTypeRank; the higher rank sorts first.
  int rank = 0;
  // std::optional orders nullopt below every value, which makes an unknown upload the earliest.
  std::optional<timetext::Time> uploaded;  // absent: unknown, the earliest
};

// Empty text or text that is not RFC 3339 gives nullopt; no other layout is tried.
std::optional<timetext::Time> uploadTime(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto time = timetext::Parse(timetext::Layout::kRFC3339, text);
  if (!time) return std::nullopt;
  return time->time;
}

OrderKey versionKey(std::string_view version) {
  OrderKey key;
  key.version = version;
  // Text that is not a PEP 440 version leaves parsed empty, and keyLess then falls back to byte
  // order.
  if (auto parsed = pypkg::version::Parse(version)) key.parsed = *std::move(parsed);
  return key;
}

OrderKey orderKey(const PyPIDistributionRecord& record) {
  OrderKey key = versionKey(record.Version);
  key.rank = pypiPackageTypeRank(record.PackageType);
  key.uploaded = uploadTime(record.UploadTimeIso8601);
  return key;
}

// Equal version texts skip the version comparison entirely. With different texts, an unparsed
// version sorts first, then PEP 440 order decides, then byte order. For example "1.0" and "1.0.0"
// compare equal as PEP 440 versions, so the bytes decide and "1.0" sorts first.
bool keyLess(const OrderKey& a, const OrderKey& b) {
  if (a.version != b.version) {
    // True exactly when a is the unparsed one.
    if (a.parsed.has_value() != b.parsed.has_value()) return !a.parsed.has_value();
    if (a.parsed) {
      if (const int order = pypkg::version::compareVersions(*a.parsed, *b.parsed); order != 0) return order < 0;
    }
    return a.version < b.version;
  }
  // A wheel has rank 0 and an sdist rank 1, so the sdist sorts first because 1 > 0.
  if (a.rank != b.rank) return a.rank > b.rank;  // other types, then sdists, then wheels
  // Two unknown upload times compare equal, which returns false and keeps the ordering strict.
  return a.uploaded < b.uploaded;
}

}  // namespace

// PyPIDistributionRecord

jsonenc::Value PyPIDistributionRecord::ToJSON() const {
  // Empty texts are skipped through the lambda. Downloads and Size are left out at zero, and
  // HasSig, Yanked and DepsCaptured are left out when false.
  jsonenc::Value out = jsonenc::Value::object();
  const auto text = [&out](std::string_view name, const std::string& value) {
    if (!value.empty()) out[std::string(name)] = value;
  };
  text("comment_text", CommentText);
  if (!Digests.empty()) out["digests"] = jsonenc::object_from_map(Digests, [](const std::string& d) { return d; });
  if (Downloads != 0) out["downloads"] = Downloads;
  text("filename", Filename);
  if (HasSig) out["has_sig"] = true;
  text("md5_digest", Md5Digest);
  text("packagetype", PackageType);
  text("python_version", PythonVersion);
  text("requires_python", RequiresPython);
  if (Size != 0) out["size"] = Size;
  text("upload_time_iso_8601", UploadTimeIso8601);
  text("url", Url);
  if (Yanked) out["yanked"] = true;
  text("yanked_reason", YankedReason);
  text("version", Version);
  putStrings(out, "requires_dist", RequiresDist);
  putStrings(out, "provides_extra", ProvidesExtra);
  if (DepsCaptured) out["deps_captured"] = true;
  // Written whenever present, so a stored false survives a round trip, unlike HasSig or Yanked.
  if (Blocked) out["blocked"] = *Blocked;
  if (BlockingRule) out["blocking_rule"] = BlockingRule->ToJSON();
  // A present empty list writes [], which keeps it apart from an absent one.
  if (Vulns) {
    jsonenc::Value list = jsonenc::Value::array();
    for (const PackageVuln& vuln : *Vulns) list.push_back(vuln.ToJSON());
    out["vulns"] = std::move(list);
  }
  text("metadata_md5_sum", MetadataMD5Sum);
  if (!Meta.empty()) {
    jsonenc::Value list = jsonenc::Value::array();
    for (const MetadataKV& entry : Meta) list.push_back(entry.ToJSON());
    out["metadata"] = std::move(list);
  }
  return out;
}

core::Status PyPIDistributionRecord::UnmarshalJSON(const Json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "PyPIDistributionRecord"));
  PyPIDistributionRecord read = *this;
  CORE_TRY(jsondec::Get(value, "comment_text", read.CommentText));
  CORE_TRY(getDigests(value, read.Digests));
  CORE_TRY(jsondec::Get(value, "downloads", read.Downloads));
  CORE_TRY(jsondec::Get(value, "filename", read.Filename));
  CORE_TRY(jsondec::Get(value, "has_sig", read.HasSig));
  CORE_TRY(jsondec::Get(value, "md5_digest", read.Md5Digest));
  CORE_TRY(jsondec::Get(value, "packagetype", read.PackageType));
  CORE_TRY(jsondec::Get(value, "python_version", read.PythonVersion));
  CORE_TRY(jsondec::Get(value, "requires_python", read.RequiresPython));
  CORE_TRY(jsondec::Get(value, "size", read.Size));
  CORE_TRY(jsondec::Get(value, "upload_time_iso_8601", read.UploadTimeIso8601));
  CORE_TRY(jsondec::Get(value, "url", read.Url));
  CORE_TRY(jsondec::Get(value, "yanked", read.Yanked));
  CORE_TRY(jsondec::Get(value, "yanked_reason", read.YankedReason));
  CORE_TRY(jsondec::Get(value, "version", read.Version));
  CORE_TRY(getField(value, "requires_dist", read.RequiresDist));
  CORE_TRY(getField(value, "provides_extra", read.ProvidesExtra));
  CORE_TRY(jsondec::Get(value, "deps_captured", read.DepsCaptured));
  // Only a non-null member sets Blocked, and it makes Blocked present even when the flag is false;
  // a missing or null member leaves Blocked as it was in the copy.
  if (const Json* blocked = jsondec::Find(value, "blocked"); blocked != nullptr && !blocked->is_null()) {
    bool flag = false;
    CORE_TRY(jsondec::Get(value, "blocked", flag));
    read.Blocked = flag;
  }
  CORE_TRY(getOptional(value, "blocking_rule", read.BlockingRule));
  // Any non-null list makes Vulns present, even an empty one; a missing or null member keeps the
  // previous value.
  if (const Json* vulns = jsondec::Find(value, "vulns"); vulns != nullptr && !vulns->is_null()) {
    std::vector<PackageVuln> list;
    CORE_TRY(jsondec::GetList(value, "vulns", list,
                              [](const Json& element, PackageVuln& vuln) { return vuln.UnmarshalJSON(element); }));
    read.Vulns = std::move(list);
  }
  CORE_TRY(jsondec::Get(value, "metadata_md5_sum", read.MetadataMD5Sum));
  CORE_TRY(jsondec::GetList(value, "metadata", read.Meta,
                            [](const Json& element, MetadataKV& entry) { return entry.UnmarshalJSON(element); }));
  *this = std::move(read);
  return {};
}

std::optional<timetext::Time> PyPIDistributionRecord::GetPublicationDate() const {
  return uploadTime(UploadTimeIso8601);
}

void PyPIDistributionRecord::SetBlockingRule(const BlocklistRule* rule) {
  // Id 0 counts as no rule, so the current BlockingRule stays. The description is marked valid
  // only when it is non-empty.
  if (rule == nullptr || rule->GetId() == 0) return;
  const std::string description = rule->GetDescription();
  BlockingRule = ShortBlocklistRuleRecord(rule->GetId(), NullString{description, !description.empty()});
}

// PyPIPackageInfo

core::Result<jsonenc::Value> PyPIPackageInfo::ToJSON() const {
  // The two raw JSON members are converted first, so if either does not hold JSON the call fails
  // before any output is built.
  CORE_ASSIGN_OR_RETURN(jsonenc::Value project_urls, ProjectUrls.ToJSON());
  CORE_ASSIGN_OR_RETURN(jsonenc::Value requires_python, RequiresPython.ToJSON());
  jsonenc::Value out = jsonenc::Value::object();
  out["author"] = Author.ToJSON();
  out["author_email"] = AuthorEmail.ToJSON();
  out["bugtrack_url"] = BugtrackUrl.ToJSON();
  putStrings(out, "classifiers", Classifiers);
  out["description"] = Description.ToJSON();
  out["description_content_type"] = DescriptionContentType.ToJSON();
  out["docs_url"] = DocsUrl.ToJSON();
  out["download_url"] = DownloadUrl.ToJSON();
  out["home_page"] = HomePage.ToJSON();
  out["keywords"] = Keywords.ToJSON();
  out["license"] = License.ToJSON();
  out["license_expression"] = LicenseExpression.ToJSON();
  out["maintainer"] = Maintainer.ToJSON();
  out["maintainer_email"] = MaintainerEmail.ToJSON();
  out["name"] = Name;
  out["package_url"] = PackageUrl.ToJSON();
  putStrings(out, "platform", Platform);
  out["project_url"] = ProjectUrl.ToJSON();
  out["project_urls"] = std::move(project_urls);
  out["release_url"] = ReleaseUrl.ToJSON();
  putStrings(out, "requires_dist", RequiresDist);
  out["requires_python"] = std::move(requires_python);
  out["summary"] = Summary.ToJSON();
  out["version"] = Version;
  if (!UploadTimeIso8601.empty()) out["upload_time_iso_8601"] = UploadTimeIso8601;
  out["md5_digest"] = MD5Digest.ToJSON();
  out["sha256_digest"] = Sha256Digest.ToJSON();
  out["remote_sha"] = RemoteSHA.ToJSON();
  return out;
}

core::Status PyPIPackageInfo::UnmarshalJSON(const Json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "PyPIPackageInfo"));
  // The pairs point into the copy read, so the loop fills the copy and not *this. Each listed
  // nullable text goes through its own decoder.
  PyPIPackageInfo read = *this;
  for (const auto& [name, field] : std::initializer_list<std::pair<std::string_view, NullString*>>{
           {"author", &read.Author},
           {"author_email", &read.AuthorEmail},
           {"bugtrack_url", &read.BugtrackUrl},
           {"description", &read.Description},
           {"description_content_type", &read.DescriptionContentType},
           {"docs_url", &read.DocsUrl},
           {"download_url", &read.DownloadUrl},
           {"home_page", &read.HomePage},
           {"keywords", &read.Keywords},
           {"license", &read.License},
           {"license_expression", &read.LicenseExpression},
           {"maintainer", &read.Maintainer},
           {"maintainer_email", &read.MaintainerEmail},
           {"package_url", &read.PackageUrl},
           {"project_url", &read.ProjectUrl},
           {"release_url", &read.ReleaseUrl},
           {"summary", &read.Summary},
           {"md5_digest", &read.MD5Digest},
           {"sha256_digest", &read.Sha256Digest},
           {"remote_sha", &read.RemoteSHA},
       }) {
    CORE_TRY(getField(value, name, *field));
  }
  CORE_TRY(getField(value, "classifiers", read.Classifiers));
  CORE_TRY(getField(value, "platform", read.Platform));
  CORE_TRY(getField(value, "requires_dist", read.RequiresDist));
  CORE_TRY(getField(value, "project_urls", read.ProjectUrls));
  CORE_TRY(getField(value, "requires_python", read.RequiresPython));
  CORE_TRY(jsondec::Get(value, "name", read.Name));
  CORE_TRY(jsondec::Get(value, "version", read.Version));
  CORE_TRY(jsondec::Get(value, "upload_time_iso_8601", read.UploadTimeIso8601));
  *this = std::move(read);
  return {};
}

// PyPIPackageJSONRecord

core::Result<jsonenc::Value> PyPIPackageJSONRecord::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  if (Info) {
    // A failure in the info conversion fails the whole record.
    CORE_ASSIGN_OR_RETURN(out["info"], Info->ToJSON());
  }
  if (Releases) {
    out["releases"] = jsonenc::object_from_map(*Releases, [](const std::vector<PyPIDistributionRecord>& files) {
      jsonenc::Value list = jsonenc::Value::array();
      for (const PyPIDistributionRecord& file : files) list.push_back(file.ToJSON());
      return list;
    });
  } else {
    // An absent map is written as null, unlike a present empty map.
    out["releases"] = nullptr;
  }
  if (!ReleasesOrder.empty()) out["releases_order"] = ReleasesOrder;
  out["last_serial"] = LastSerial;
  return out;
}

core::Result<std::string> PyPIPackageJSONRecord::MarshalJSON() const {
  CORE_ASSIGN_OR_RETURN(const jsonenc::Value value, ToJSON());
  return jsonenc::encode(value);
}

namespace {

// Starts from a default record rather than from a copy, so every member missing from the document
// keeps its default.
core::Result<PyPIPackageJSONRecord> readPyPIPackageJSON(const Json& document) {
  CORE_TRY(jsondec::ExpectObject(document, "PyPIPackageJSONRecord"));
  PyPIPackageJSONRecord record;
  CORE_TRY(getOptional(document, "info", record.Info));
  if (const Json* releases = jsondec::Find(document, "releases"); releases != nullptr && !releases->is_null()) {
    if (!releases->is_object()) {
      return core::fail("json: cannot unmarshal {} into field releases of type map", releases->type_name());
    }
    // Releases is engaged before any release is read, so an empty "releases" object gives a
    // present, empty map.
    auto& read = record.Releases.emplace();
    for (const auto& [version, files] : releases->items()) {
      std::vector<PyPIDistributionRecord> list;
      // Each release's value must be a list of distribution records; one bad file fails the whole
      // document.
      CORE_TRY(jsondec::GetList(*releases, version, list, [](const Json& element, PyPIDistributionRecord& file) {
        return file.UnmarshalJSON(element);
      }));
      read.emplace(version, std::move(list));
    }
  }
  CORE_TRY(jsondec::Get(document, "releases_order", record.ReleasesOrder));
  CORE_TRY(jsondec::Get(document, "last_serial", record.LastSerial));
  return record;
}

}  // namespace

core::Result<PyPIPackageJSONRecord> ParsePyPIPackageJSON(std::string_view json) {
  CORE_ASSIGN_OR_RETURN(const Json document, jsondec::Parse(json));
  return readPyPIPackageJSON(document);
}

core::Result<PyPIPackageJSONRecord> ParsePyPIPackageJSON(
    std::string_view json, const std::function<bool(std::string_view version)>& keep_release) {
  // Every top-level member that the releases field may read is pruned alike.
  CORE_ASSIGN_OR_RETURN(
      const Json document, jsondec::Parse(json, [&](std::span<const std::string> path, std::string_view key) {
        // Returns false only for keys directly under the top-level releases member that
        // keep_release refuses. With keep_release refusing "0.1", the key "0.1" at path {releases}
        // is dropped, while "info" at the empty path and keys inside kept releases pass.
        // KeyMatches lets a releases member spelled in another letter case be pruned as well.
        return path.size() != 1 || !jsondec::KeyMatches(path[0], "releases") || keep_release(key);
      }));
  return readPyPIPackageJSON(document);
}

// PyPIVersionMetadata

jsonenc::Value PyPIVersionMetadata::ToJSON() const {
  // All three members are always written, so an empty RequiresPython gives "" and an empty list
  // gives [].
  return {{"requires_dist", RequiresDist}, {"requires_python", RequiresPython}, {"provides_extra", ProvidesExtra}};
}

core::Status PyPIVersionMetadata::UnmarshalJSON(const Json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "PyPIVersionMetadata"));
  // WheelTags, HasSdist and WtagsCaptured are not read, so they keep their current values.
  PyPIVersionMetadata read = *this;
  CORE_TRY(jsondec::Get(value, "requires_dist", read.RequiresDist));
  CORE_TRY(jsondec::Get(value, "requires_python", read.RequiresPython));
  CORE_TRY(jsondec::Get(value, "provides_extra", read.ProvidesExtra));
  *this = std::move(read);
  return {};
}

// Order

int pypiPackageTypeRank(std::string_view package_type) {
  // Trimmed and lower-cased first, so " SDist " gives 1 and a blank type gives 2.
  const std::string lowered = core::to_lower(core::trim_space(package_type));
  if (lowered == "bdist_wheel") return 0;
  if (lowered == "sdist") return 1;
  return 2;
}

bool DistributionOrderLess(const PyPIDistributionRecord& a, const PyPIDistributionRecord& b) {
  // Builds and parses both keys on every call; SortDistributions avoids that cost when sorting a
  // whole list.
  return keyLess(orderKey(a), orderKey(b));
}

// Sorts indices over keys computed once per record. stable_sort keeps equal records in their input
// order. Records are moved out only after the sort ends, because the keys view the records'
// Version texts.
void SortDistributions(std::vector<PyPIDistributionRecord>& records) {
  std::vector<OrderKey> keys;
  keys.reserve(records.size());
  for (const PyPIDistributionRecord& record : records) keys.push_back(orderKey(record));
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, [&keys](std::size_t i, std::size_t j) { return keyLess(keys[i], keys[j]); });
  std::vector<PyPIDistributionRecord> sorted;
  sorted.reserve(records.size());
  for (const std::size_t i : order) sorted.push_back(std::move(records[i]));
  records = std::move(sorted);
}

std::vector<std::string> ReleasesOrderOf(
    const std::map<std::string, std::vector<PyPIDistributionRecord>>& releases) {
  std::vector<OrderKey> keys;
  keys.reserve(releases.size());
  for (const auto& [version, files] : releases) keys.push_back(versionKey(version));
  // Comparing with the arguments swapped sorts newest first. versionKey leaves rank and upload
  // time at their defaults, so only the version counts. For example "1.0", "2.0" and "nightly"
  // give "2.0", "1.0", "nightly".
  std::ranges::sort(keys, [](const OrderKey& a, const OrderKey& b) { return keyLess(b, a); });
  std::vector<std::string> order;
  order.reserve(keys.size());
  // The texts are copied out of the map's keys here, so the result does not depend on the views in
  // keys.
  for (const OrderKey& key : keys) order.emplace_back(key.version);
  return order;
}

}  // namespace storetypes
