#include "python-packaging/tags/baseline.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "core/text.hpp"
#include "jsondec/jsondec.hpp"

namespace pypkg::tags {

// The bytes of distro_baselines.json, embedded at build time.
std::string_view distroBaselinesJson();

namespace {

std::string_view resolveAlias(std::string_view distro) {
  static constexpr std::pair<std::string_view, std::string_view> kDistroAliases[] = {
      {"amzn", "amazonlinux"},     {"amazon", "amazonlinux"},     {"rocky-linux", "rocky"},
      {"alma-linux", "almalinux"}, {"opensuse", "opensuse-leap"}, {"alpine-linux", "alpine"},
  };
  for (const auto& [alias, name] : kDistroAliases) {
    if (distro == alias) {
      return name;
    }
  }
  return distro;
}

std::string baselineKey(std::string_view distro, std::string_view release) {
  std::string name = core::to_lower(core::trim_space(distro));
  std::ranges::replace(name, '_', '-');
  return fmt::format("{}/{}", resolveAlias(name), core::trim_space(release));
}

core::Result<absl::flat_hash_map<std::string, Baseline>> decodeBaselines(std::string_view json) {
  auto file = jsondec::Parse(json);
  if (!file) {
    return std::unexpected(file.error());
  }
  const jsondec::Json* rows = jsondec::Find(*file, "baselines");
  if (rows == nullptr || !rows->is_array()) {
    return core::fail("no \"baselines\" array");
  }
  absl::flat_hash_map<std::string, Baseline> table;
  for (const jsondec::Json& row : *rows) {
    Baseline baseline;
    for (const core::Status& read :
         {jsondec::Get(row, "distro", baseline.Distro), jsondec::Get(row, "release", baseline.Release),
          jsondec::Get(row, "libc", baseline.Libc), jsondec::Get(row, "libcMajor", baseline.LibcMajor),
          jsondec::Get(row, "libcMinor", baseline.LibcMinor)}) {
      if (!read) {
        return std::unexpected(read.error());
      }
    }
    table.insert_or_assign(baselineKey(baseline.Distro, baseline.Release), std::move(baseline));
  }
  return table;
}

const absl::flat_hash_map<std::string, Baseline>& baselineTable() {
  static const auto table = [] {
    auto decoded = decodeBaselines(distroBaselinesJson());
    if (!decoded) {
      std::fprintf(stderr, "tags: embedded distro_baselines.json is malformed: %s\n",
                   decoded.error().message().c_str());
      std::abort();
    }
    return *std::move(decoded);
  }();
  return table;
}

}  // namespace

Target Baseline::Apply(Target target) const {
  target.Libc = Libc;
  target.LibcMajor = LibcMajor;
  target.LibcMinor = LibcMinor;
  return target;
}

std::string Baseline::String() const {
  return fmt::format("{} {} ({} {}.{})", Distro, Release, Libc, LibcMajor, LibcMinor);
}

std::optional<Baseline> LookupBaseline(std::string_view distro, std::string_view release) {
  const auto& table = baselineTable();
  if (const auto found = table.find(baselineKey(distro, release)); found != table.end()) {
    return found->second;
  }
  return std::nullopt;
}

}  // namespace pypkg::tags
