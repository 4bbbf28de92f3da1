#include "distros/distros_file.hpp"

#include <array>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"

namespace distros {

namespace {

using Json = nlohmann::ordered_json;

// The keys of a row in the order they are written: texts, flags, then "arch".
constexpr std::array<std::pair<std::string_view, std::string Distro::*>, 8> kTextFields{{
    {"name", &Distro::Name},
    {"os", &Distro::OS},
    {"binaryDisplay", &Distro::BinaryDisplay},
    {"binaryURL", &Distro::BinaryUrl},
    {"display", &Distro::Display},
    {"distribution", &Distro::Distribution},
    {"release", &Distro::Release},
    {"build_distribution", &Distro::BuildDistribution},
}};
constexpr std::array<std::pair<std::string_view, bool Distro::*>, 4> kFlagFields{{
    {"sysReqs", &Distro::SysReqsEnabled},
    {"binaries", &Distro::BinariesEnabled},
    {"hidden", &Distro::Hidden},
    {"official_zelv", &Distro::OfficialZELV},
}};
constexpr std::string_view kArchKey = "arch";

// A part of the file as it was read: absent or null parts are none.
struct DecodedFile {
  std::optional<std::vector<Distro>> All;
  std::optional<std::vector<std::string>> LinuxDistributions;
  std::optional<std::vector<std::string>> RVersions;
  std::optional<ImageTable> Images;
  std::optional<MacosPlatformTable> MacosURLs;
};

// Thrown by the readers below and caught by DecodeDistrosFile, which turns it into an error value.
class Malformed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void malformed(std::string_view where, std::string_view what) {
  throw Malformed(fmt::format("{}: {}", where, what));
}

void expect(const Json& value, Json::value_t type, std::string_view where) {
  if (value.type() != type) {
    malformed(where, fmt::format("expected {}, got {}", Json(type).type_name(), value.type_name()));
  }
}

// The field a key names, whatever its case; every key of the file is read in
// turn, so a later key of the same field wins.
template <class Member, size_t N>
Member findField(const std::array<std::pair<std::string_view, Member>, N>& fields, std::string_view key) {
  for (const auto& [name, member] : fields) {
    if (jsondec::KeyMatches(key, name)) {
      return member;
    }
  }
  return nullptr;
}

std::string member(std::string_view where, std::string_view key) {
  return fmt::format("{}[{}]", where, core::quote(key));
}

std::string readText(const Json& value, std::string_view where) {
  expect(value, Json::value_t::string, where);
  return value.get<std::string>();
}

std::optional<std::vector<std::string>> readTexts(const Json& value, std::string_view where) {
  if (value.is_null()) {
    return std::nullopt;
  }
  expect(value, Json::value_t::array, where);
  std::vector<std::string> texts;
  for (size_t i = 0; i < value.size(); ++i) {
    texts.push_back(value[i].is_null() ? "" : readText(value[i], fmt::format("{}[{}]", where, i)));
  }
  return texts;
}

// Null leaves a text or flag as it is and empties "arch".
Distro readRow(const Json& value, std::string_view where) {
  Distro row;
  if (value.is_null()) {
    return row;
  }
  expect(value, Json::value_t::object, where);
  for (const auto& [key, field] : value.items()) {
    const std::string field_where = member(where, key);
    if (const auto text = findField(kTextFields, key)) {
      if (!field.is_null()) {
        row.*text = readText(field, field_where);
      }
    } else if (const auto flag = findField(kFlagFields, key)) {
      if (!field.is_null()) {
        expect(field, Json::value_t::boolean, field_where);
        row.*flag = field.get<bool>();
      }
    } else if (jsondec::KeyMatches(key, kArchKey)) {
      row.Arch = readTexts(field, field_where).value_or(std::vector<std::string>{});
    }
  }
  return row;
}

std::optional<std::vector<Distro>> readRows(const Json& value, std::string_view where) {
  if (value.is_null()) {
    return std::nullopt;
  }
  expect(value, Json::value_t::array, where);
  std::vector<Distro> rows;
  for (size_t i = 0; i < value.size(); ++i) {
    rows.push_back(readRow(value[i], fmt::format("{}[{}]", where, i)));
  }
  return rows;
}

// An object of objects; `read` decodes each inner value (null included).
template <class Inner, class Read>
std::optional<std::map<std::string, std::map<std::string, Inner>>> readNestedMap(const Json& value,
                                                                                 std::string_view where,
                                                                                 Read read) {
  if (value.is_null()) {
    return std::nullopt;
  }
  expect(value, Json::value_t::object, where);
  std::map<std::string, std::map<std::string, Inner>> outer;
  for (const auto& [key, inner_value] : value.items()) {
    const std::string inner_where = member(where, key);
    auto& inner = outer[key];
    if (inner_value.is_null()) {
      continue;
    }
    expect(inner_value, Json::value_t::object, inner_where);
    for (const auto& [inner_key, item] : inner_value.items()) {
      inner.insert_or_assign(inner_key, read(item, member(inner_where, inner_key)));
    }
  }
  return outer;
}

// An image's R release: a version text, or null for an unset version.
util::Version readRelease(const Json& value, std::string_view where) {
  util::Version release;
  if (value.is_null()) {
    return release;
  }
  expect(value, Json::value_t::string, where);
  if (auto decoded = release.UnmarshalJSON(value.dump()); !decoded) {
    malformed(where, decoded.error().message());
  }
  return release;
}

std::string readPlatform(const Json& value, std::string_view where) {
  return value.is_null() ? "" : readText(value, where);
}

DecodedFile readFile(const Json& document) {
  DecodedFile file;
  if (document.is_null()) {
    return file;
  }
  expect(document, Json::value_t::object, "the file");
  for (const auto& [key, value] : document.items()) {
    if (jsondec::KeyMatches(key, "All")) {
      file.All = readRows(value, "All");
    } else if (jsondec::KeyMatches(key, "LinuxDistributions")) {
      file.LinuxDistributions = readTexts(value, "LinuxDistributions");
    } else if (jsondec::KeyMatches(key, "RVersions")) {
      file.RVersions = readTexts(value, "RVersions");
    } else if (jsondec::KeyMatches(key, "Images")) {
      file.Images = readNestedMap<util::Version>(value, "Images", readRelease);
    } else if (jsondec::KeyMatches(key, "MacosURLs")) {
      file.MacosURLs = readNestedMap<std::string>(value, "MacosURLs", readPlatform);
    }
  }
  return file;
}

Json parseDocument(std::string_view json, TrailingData trailing) {
  if (trailing == TrailingData::kRefused) {
    return Json::parse(json);
  }
  // The stream form stops after the first complete value.
  std::istringstream stream{std::string(json)};
  Json document;
  stream >> document;
  return document;
}

jsonenc::Value encodeRow(const Distro& row) {
  jsonenc::Value object = jsonenc::Value::object();
  for (const auto& [key, text] : kTextFields) {
    object[std::string(key)] = row.*text;
  }
  for (const auto& [key, flag] : kFlagFields) {
    object[std::string(key)] = row.*flag;
  }
  if (!row.Arch.empty()) {
    object[std::string(kArchKey)] = row.Arch;
  }
  return object;
}

}  // namespace

core::Result<reloadableConfig> DecodeDistrosFile(std::string_view json, TrailingData trailing) {
  DecodedFile file;
  try {
    file = readFile(parseDocument(json, trailing));
  } catch (const Malformed& err) {
    return core::fail("invalid distributions file: {}", err.what());
  } catch (const nlohmann::json::exception& err) {
    return core::fail("invalid distributions file: {}", jsondec::ErrorText(err));
  }
  return reloadableConfig{
      .All = std::move(file.All).value_or(defaultDistros()),
      .LinuxDistributions = std::move(file.LinuxDistributions).value_or(std::vector<std::string>{}),
      .RVersions = std::move(file.RVersions).value_or(defaultRVersions()),
      .Images = std::move(file.Images).value_or(defaultImages()),
      .MacosURLs = std::move(file.MacosURLs).value_or(defaultMacosURLs()),
  };
}

std::string EncodeDistrosFile(const reloadableConfig& cfg) {
  jsonenc::Value rows = jsonenc::Value::array();
  for (const Distro& row : cfg.All) {
    rows.push_back(encodeRow(row));
  }
  jsonenc::Value file = jsonenc::Value::object();
  file["All"] = std::move(rows);
  file["LinuxDistributions"] = cfg.LinuxDistributions;
  file["RVersions"] = cfg.RVersions;
  file["Images"] = jsonenc::object_from_map(cfg.Images, [](const auto& references) {
    return jsonenc::object_from_map(references,
                                    [](const util::Version& release) { return jsonenc::Value(release); });
  });
  file["MacosURLs"] = jsonenc::object_from_map(cfg.MacosURLs, [](const auto& platforms) {
    return jsonenc::object_from_map(platforms, [](const std::string& name) { return jsonenc::Value(name); });
  });
  return jsonenc::encode(file);
}

std::string DefaultDistroList::MarshalJSON() const {
  std::shared_lock lock(mu);
  return EncodeDistrosFile(cfg);
}

core::Status DefaultDistroList::UnmarshalJSON(std::string_view json) {
  auto decoded = DecodeDistrosFile(json, TrailingData::kRefused);
  if (!decoded) {
    return std::unexpected(std::move(decoded).error());
  }
  std::unique_lock lock(mu);
  cfg = std::move(*decoded);
  populate();
  return {};
}

}  // namespace distros
