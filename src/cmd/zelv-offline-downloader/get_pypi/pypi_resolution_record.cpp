#include "cmd/zelv-offline-downloader/get_pypi/pypi_resolution_record.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "core/file.hpp"
#include "core/utf8.hpp"
#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"
#include "util/hash.hpp"

namespace cmd {
namespace {

// Feeds length-framed texts to a hasher.
class Framed {
 public:
  void add(std::string_view text) {
    hasher_.Update(fmt::format("{}:", text.size()));
    hasher_.Update(text);
  }

  std::string hex() { return fmt::format("{:02x}", fmt::join(hasher_.Finish(), "")); }

 private:
  util::Sha256Hasher hasher_;
};

core::Status readPins(const jsondec::Json& record, requirements::Requirements& pins) {
  const jsondec::Json* object = jsondec::Find(record, "pins");
  if (object == nullptr || !object->is_object()) {
    return core::fail("no pins");
  }
  for (const auto& [name, specs] : object->items()) {
    if (!specs.is_string()) {
      return core::fail("pin {} is no text", name);
    }
    pins.emplace(name, requirements::Requirement{.Name = name, .Specs = specs.get<std::string>()});
  }
  return {};
}

bool utf8Listing(const std::string& path, const pypiListedCatalogue& listed) {
  return core::valid_utf8(path) && std::ranges::all_of(listed.files, [](const pypiPackageFile& file) {
           return core::valid_utf8(file.filename) && core::valid_utf8(file.sha256);
         });
}

// {"<path>": {"sha256": "...", "files": [["<name>", "<sha256>", <size>], ...]}, ...}
core::Status readCatalogues(const jsondec::Json& record,
                            std::map<std::string, pypiListedCatalogue>& catalogues) {
  const jsondec::Json* object = jsondec::Find(record, "catalogues");
  if (object == nullptr) {
    return {};
  }
  if (!object->is_object()) {
    return core::fail("catalogues is no object");
  }
  for (const auto& [path, entry] : object->items()) {
    pypiListedCatalogue listed;
    CORE_TRY(jsondec::Get(entry, "sha256", listed.sha256));
    CORE_TRY(jsondec::GetList(
        entry, "files", listed.files, [](const jsondec::Json& file, pypiPackageFile& read) -> core::Status {
          if (!file.is_array() || file.size() != 3 || !file[0].is_string() || !file[1].is_string() ||
              !file[2].is_number_integer()) {
            return core::fail("a listed file is no [name, sha256, size]");
          }
          read = {file[0].get<std::string>(), file[1].get<std::string>(), file[2].get<std::int64_t>()};
          return {};
        }));
    if (listed.sha256.empty()) {
      return core::fail("catalogue {} has no digest", path);
    }
    catalogues.emplace(path, std::move(listed));
  }
  return {};
}

}  // namespace

std::string pypiResolutionKey(const pypiResolutionInputs& inputs) {
  Framed key;
  key.add("get pypi resolution");
  key.add(inputs.program);
  key.add(inputs.checkpoint_sha256);
  key.add(inputs.requirements);
  key.add(fmt::format("{}", inputs.matrix.size()));
  for (const auto& [axis, values] : inputs.matrix) {
    key.add(axis);
    key.add(fmt::format("{}", values.size()));
    for (const std::string& value : values) key.add(value);
  }
  key.add(fmt::format("{}", inputs.no_wheel_tags.size()));
  for (const std::string& name : inputs.no_wheel_tags) key.add(name);
  key.add(inputs.allow_unresolved ? "allow-unresolved" : "");
  return key.hex();
}

std::optional<std::string> pypiProgramIdentity() {
  struct stat executable {};
  if (::stat("/proc/self/exe", &executable) != 0) {
    return std::nullopt;
  }
  return fmt::format("{} {}:{} {} {}.{:09}", buildinfo::kVersion, executable.st_dev, executable.st_ino,
                     executable.st_size, executable.st_mtim.tv_sec, executable.st_mtim.tv_nsec);
}

std::optional<std::string> encodePyPIResolution(const pypiKeptResolution& kept) {
  const bool utf8 = std::ranges::all_of(kept.warnings, core::valid_utf8) &&
                    std::ranges::all_of(kept.pins, [](const auto& pin) {
                      return core::valid_utf8(pin.first) && core::valid_utf8(pin.second.Specs);
                    });
  if (!utf8) {
    return std::nullopt;
  }
  jsonenc::Value record = jsonenc::Value::object();
  record["key"] = kept.key;
  record["warnings"] = kept.warnings;
  record["pins"] = jsonenc::object_from_map(
      kept.pins, [](const requirements::Requirement& pin) { return jsonenc::Value(pin.Specs); });
  jsonenc::Value catalogues = jsonenc::Value::object();
  for (const auto& [path, listed] : kept.catalogues) {
    if (!utf8Listing(path, listed)) {
      continue;
    }
    jsonenc::Value files = jsonenc::Value::array();
    for (const pypiPackageFile& file : listed.files) {
      files.push_back({file.filename, file.sha256, file.size});
    }
    catalogues[path] = {{"sha256", listed.sha256}, {"files", std::move(files)}};
  }
  record["catalogues"] = std::move(catalogues);
  return jsonenc::encode(record);
}

std::optional<pypiKeptResolution> readPyPIResolution(const std::filesystem::path& path) {
  auto content = core::read_file(path, kMaxDocumentBytes);
  if (!content) {
    return std::nullopt;
  }
  auto record = jsondec::Parse(*content);
  pypiKeptResolution kept;
  if (!record || !record->is_object() || !jsondec::Get(*record, "key", kept.key) ||
      !jsondec::Get(*record, "warnings", kept.warnings) || !readPins(*record, kept.pins) ||
      !readCatalogues(*record, kept.catalogues) || kept.key.empty()) {
    return std::nullopt;
  }
  return kept;
}

}  // namespace cmd
