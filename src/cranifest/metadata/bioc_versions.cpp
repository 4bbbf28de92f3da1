/*
 * Reads and writes entries of the Bioconductor version list and sorts them newest first. In memory
 * all types sit in Types; writing splits them into known and additional lists, and reading merges
 * them back and clears AdditionalTypes. Sorting compares parsed version numbers, treating
 * unreadable ones as the zero version. ReadBioconductorVersions decodes the file as a JSON array
 * of entries.
 */
#include "cranifest/metadata/bioc_versions.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "internal/manifest_file.hpp"
#include "jsondec/jsondec.hpp"
#include "util/plain_version.hpp"

namespace metadata {

namespace {

// Matched with exact spelling, so "Bioc" or "workflows/" count as additional.
constexpr std::array<std::string_view, 4> kKnownTypes = {"bioc", "data/annotation", "data/experiment",
                                                         "workflows"};

bool isKnownType(std::string_view type) {
  return std::ranges::find(kKnownTypes, type) != kKnownTypes.end();
}

// Newer first; a version that does not read is unset and so older than any.
bool newer(const BioconductorVersion& a, const BioconductorVersion& b) {
  const auto parsed = [](const std::string& text) {
    return util::ParseNewVersion(text).value_or(util::Version{});
  };
  return util::CompareVersions(parsed(a.Version), parsed(b.Version)) == 1;
}

}  // namespace

// The additional list starts with AdditionalTypes, and any unknown entries of Types follow in
// their order.
jsonenc::Value BioconductorVersion::ToJSON() const {
  std::vector<std::string> known;
  std::vector<std::string> additional = AdditionalTypes;
  for (const std::string& type : Types) {
    (isKnownType(type) ? known : additional).push_back(type);
  }
  jsonenc::Value out = jsonenc::Value::object();
  out["version"] = Version;
  if (Devel) out["devel"] = true;
  if (Release) out["release"] = true;
  if (Archived) out["archived"] = true;
  out["types"] = known;
  if (!additional.empty()) out["additional_types"] = additional;
  return out;
}

std::string BioconductorVersion::MarshalJSON() const {
  return jsonenc::encode(ToJSON());
}

// Members are read into a fresh value that replaces *this only at the end, so a failing Get leaves
// the value untouched. AdditionalTypes ends up empty because its entries were merged into Types.
core::Status BioconductorVersion::UnmarshalJSON(const nlohmann::json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "BioconductorVersion"));
  BioconductorVersion read;
  std::vector<std::string> additional;
  CORE_TRY(jsondec::Get(value, "version", read.Version));
  CORE_TRY(jsondec::Get(value, "devel", read.Devel));
  CORE_TRY(jsondec::Get(value, "release", read.Release));
  CORE_TRY(jsondec::Get(value, "archived", read.Archived));
  CORE_TRY(jsondec::Get(value, "types", read.Types));
  CORE_TRY(jsondec::Get(value, "additional_types", additional));
  read.Types.insert(read.Types.end(), additional.begin(), additional.end());
  read.AdditionalTypes.clear();
  *this = std::move(read);
  return {};
}

bool BioconductorVersionSlice::Less(std::size_t i, std::size_t j) const {
  return newer(biocversions[i], biocversions[j]);
}

void BioconductorVersionSlice::Swap(std::size_t i, std::size_t j) {
  std::swap(biocversions[i], biocversions[j]);
}

// Stable sorting keeps entries with equal versions, including all unreadable ones, in their
// original order.
void BioconductorVersionSlice::Sort() {
  // The version order is a total order (numbers, then the text), so the
  // comparison is a strict weak ordering.
  std::ranges::stable_sort(biocversions, newer);
}

// A null document gives an empty list, and a non-array fails naming its JSON type. The list is
// assigned only once every element has decoded, so the first failing element's error is returned
// and no partial list is kept.
core::Result<std::vector<BioconductorVersion>> ReadBioconductorVersions(const std::filesystem::path& path) {
  std::vector<BioconductorVersion> versions;
  CORE_TRY(readJSONManifest(path, [&versions](const jsondec::Json& document) -> core::Status {
    if (document.is_null()) {
      return {};
    }
    if (!document.is_array()) {
      return core::fail("json: cannot unmarshal {} into a list of BioconductorVersion", document.type_name());
    }
    std::vector<BioconductorVersion> list(document.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      CORE_TRY(list[i].UnmarshalJSON(document[i]));
    }
    versions = std::move(list);
    return {};
  }));
  return versions;
}

}  // namespace metadata
