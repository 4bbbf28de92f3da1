/*
 * Keeps the catalogue of distributions and the image systems derived from it. A reloadableConfig
 * supplies the rows, each row's image references with their R releases, the R versions and the
 * macOS platform table. populate turns these into the enabled binary names and tags, a map from
 * image reference, tag or distribution name to a shared system, a map to the systems images are
 * built on, and the oldest macOS R version. The public readers take a shared lock on mu, while
 * populate needs the write lock or an object not yet shared, as in the constructor.
 */
#include "distros/distro_list.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

#include "core/text.hpp"

namespace distros {

namespace {

constexpr std::string_view kX86_64 = "x86_64";
constexpr std::string_view kArm64 = "arm64";

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

// Returns null for a missing key, so callers test the result instead of an iterator.
SystemRef lookup(const std::map<std::string, SystemRef, std::less<>>& systems, std::string_view key) {
  const auto it = systems.find(key);
  return it == systems.end() ? nullptr : it->second;
}

}  // namespace

DefaultDistroList::DefaultDistroList(bool allEnabled, std::vector<std::string> configuredNames,
                                     reloadableConfig cfg)
    : allEnabled(allEnabled), configuredNames(std::move(configuredNames)), cfg(std::move(cfg)) {
  populate();
}

std::shared_ptr<DefaultDistroList> NewDistroList(const std::vector<std::string>& names) {
  // "all" enables every row only when it is the sole name; next to other names it is matched as a
  // row name.
  const bool all = names.size() == 1 && names.front() == "all";
  return std::make_shared<DefaultDistroList>(all, names,
                                             reloadableConfig{.All = defaultDistros(),
                                                              .LinuxDistributions = {},
                                                              .RVersions = defaultRVersions(),
                                                              .Images = defaultImages(),
                                                              .MacosURLs = defaultMacosURLs()});
}

// Rebuilds the derived state from cfg. The caller holds the write lock, or the
// catalogue is not shared yet.
void DefaultDistroList::populate() {
  // Cleared so that a rerun rebuilds these from scratch rather than adding to them.
  enabledBinaryDistrosAndTags.clear();
  systems.clear();
  buildSystems.clear();

  for (const Distro& row : cfg.All) {
    const bool enabled = allEnabled || contains(configuredNames, row.Name);
    const auto images = cfg.Images.find(row.Name);
    // A row has binaries only when it has an image entry and its own flag is set. A row is enabled
    // when it is configured by name or when all rows are enabled.
    const bool has_binaries = images != cfg.Images.end() && row.BinariesEnabled;
    if (has_binaries && enabled) {
      enabledBinaryDistrosAndTags.push_back(row.Name);
    }
    // cfg.LinuxDistributions is not cleared above, so the contains check also keeps a rerun from
    // adding a BinaryUrl twice.
    if (has_binaries && row.OS == "linux" && !contains(cfg.LinuxDistributions, row.BinaryUrl)) {
      cfg.LinuxDistributions.push_back(row.BinaryUrl);
    }
    if (images == cfg.Images.end()) {
      continue;
    }
    for (const auto& [reference, release] : images->second) {
      // Rows built on another distribution's images (macOS) are built on x86_64.
      const bool arm64 = row.BuildDistribution.empty() && reference.ends_with("-arm64");
      std::string tag = DockerTag(reference);
      auto system = std::make_shared<const types::System>(types::System{
          .Name = row.Name,
          .OS = row.OS,
          .Distribution = row.Distribution,
          .Release = row.Release,
          .Validate = false,
          .Architecture = std::string(arm64 ? kArm64 : kX86_64),
          .RVersion = release,
          .Tag = tag,
      });
      // A system is found by its full reference and by its tag; a later image with the same key
      // replaces the earlier one.
      systems.insert_or_assign(reference, system);
      systems.insert_or_assign(tag, system);
      // A distribution name stands for its newest image; Linux arm64 images never
      // do, those of Windows and macOS may.
      if (row.OS != "linux" || !tag.ends_with("-arm64")) {
        // The first image claims the name, and a later one replaces it only when CompareVersions
        // ranks its release above the stored one. So of releases 4.3 and 4.4 the name ends on the
        // 4.4 system, and equal releases keep the first.
        const auto [newest, inserted] = systems.try_emplace(row.Name, system);
        if (!inserted && util::CompareVersions(release, newest->second->RVersion) == 1) {
          newest->second = system;
        }
      }
      if (has_binaries && enabled) {
        // The tag is moved only here, after its last uses as a map key and inside the system.
        enabledBinaryDistrosAndTags.push_back(std::move(tag));
      }
    }
  }

  // Rows without images of their own take the flag of the row whose binaries they use.
  for (Distro& row : cfg.All) {
    // Overwrites every row's flag from the enabled list. A row whose config flag is set but whose
    // name and BinaryUrl are both missing from the list turns false, and BinariesEnabled() filters
    // on the result.
    row.BinariesEnabled = contains(enabledBinaryDistrosAndTags, row.Name) ||
                          contains(enabledBinaryDistrosAndTags, row.BinaryUrl);
  }

  for (const Distro& row : cfg.All) {
    if (row.BuildDistribution.empty()) {
      continue;
    }
    const auto images = cfg.Images.find(row.Name);
    const auto build_images = cfg.Images.find(row.BuildDistribution);
    if (images == cfg.Images.end() || build_images == cfg.Images.end()) {
      continue;
    }
    // Each own image is paired with the build image of an equal release, skipping arm64 build
    // images. Both the reference and the tag get an entry, so GetBuildSystem finds either form.
    for (const auto& [reference, release] : images->second) {
      for (const auto& [build_reference, build_release] : build_images->second) {
        if (!release.Equals(build_release) || build_reference.ends_with("-arm64")) {
          continue;
        }
        if (SystemRef system = lookup(systems, build_reference)) {
          buildSystems.insert_or_assign(reference, std::move(system));
        }
        if (SystemRef system = lookup(systems, DockerTag(build_reference))) {
          buildSystems.insert_or_assign(DockerTag(reference), std::move(system));
        }
      }
    }
  }

  // The map's keys are in byte order: the first besides "default" is the oldest.
  for (const auto& [r_version, platforms] : cfg.MacosURLs) {
    if (r_version == "default") {
      continue;
    }
    if (auto oldest = util::ParseNewVersion(r_version)) {
      macosOldestR = std::move(*oldest);
    }
    break;
  }
}

// The macOS platforms (architecture -> platform name) of an R version: its own
// entry, else the "default" entry for versions not older than the oldest entry.
// The caller holds the read lock.
const DefaultDistroList::Platforms* DefaultDistroList::macosPlatformsLocked(
    std::string_view r_version) const {
  if (r_version.empty() || cfg.MacosURLs.empty()) {
    return nullptr;
  }
  if (const auto own = cfg.MacosURLs.find(std::string(r_version));
      own != cfg.MacosURLs.end() && !own->second.empty()) {
    return &own->second;
  }
  if (!macosOldestR.Set) {
    return nullptr;
  }
  // The fallback needs a parsable version whose major and minor are at least the oldest entry's.
  // With an oldest entry of 4.1, "4.3" gets "default" and "4.0" gets null.
  const auto version = util::ParseNewVersion(r_version);
  if (!version ||
      std::tie(version->Major, version->Minor) < std::tie(macosOldestR.Major, macosOldestR.Minor)) {
    return nullptr;
  }
  const auto fallback = cfg.MacosURLs.find("default");
  return fallback == cfg.MacosURLs.end() || fallback->second.empty() ? nullptr : &fallback->second;
}

std::vector<Distro> DefaultDistroList::rowsWhere(bool Distro::*flag) const {
  std::shared_lock lock(mu);
  std::vector<Distro> rows;
  // flag picks the Distro member to test, so one helper serves both filters; rows are copied under
  // the shared lock.
  std::ranges::copy_if(cfg.All, std::back_inserter(rows), [flag](const Distro& row) { return row.*flag; });
  return rows;
}

std::vector<Distro> DefaultDistroList::All() const {
  std::shared_lock lock(mu);
  return cfg.All;
}

std::vector<Distro> DefaultDistroList::BinariesEnabled() const {
  return rowsWhere(&Distro::BinariesEnabled);
}

bool DefaultDistroList::BinaryDistroEnabled(std::string_view name) const {
  std::shared_lock lock(mu);
  return contains(enabledBinaryDistrosAndTags, name);
}

SystemRef DefaultDistroList::GetBuildSystem(std::string_view key) const {
  std::shared_lock lock(mu);
  // A build-system entry takes precedence; other keys fall back to the plain system map.
  if (SystemRef build = lookup(buildSystems, key)) {
    return build;
  }
  return lookup(systems, key);
}

SystemRef DefaultDistroList::GetSystem(std::string_view key) const {
  std::shared_lock lock(mu);
  return lookup(systems, key);
}

bool DefaultDistroList::IsValidMacOSArch(std::string_view r_version, std::string_view arch) const {
  std::shared_lock lock(mu);
  const Platforms* platforms = macosPlatformsLocked(r_version);
  return platforms != nullptr && platforms->contains(std::string(arch));
}

bool DefaultDistroList::IsValidMacOSPlatform(std::string_view platform, std::string_view r_version) const {
  // An empty platform, or a version with no platform table, is accepted.
  if (platform.empty()) {
    return true;
  }
  std::shared_lock lock(mu);
  const Platforms* platforms = macosPlatformsLocked(r_version);
  return platforms == nullptr ||
         std::ranges::any_of(*platforms, [platform](const auto& entry) { return entry.second == platform; });
}

std::vector<std::string> DefaultDistroList::LinuxDistributions() const {
  std::shared_lock lock(mu);
  return cfg.LinuxDistributions;
}

util::Arch DefaultDistroList::MacOSArch(std::string_view platform, std::string_view r_version) const {
  std::shared_lock lock(mu);
  if (const Platforms* platforms = macosPlatformsLocked(r_version)) {
    for (const auto& [arch, name] : *platforms) {
      if (name == platform) {
        // Returns the first architecture whose platform name matches; an unparsable architecture,
        // or no match, gives a default Arch.
        return util::ParseNewArch(arch).value_or(util::Arch{});
      }
    }
  }
  return {};
}

MacosPlatformTable DefaultDistroList::MacOSURLs() const {
  std::shared_lock lock(mu);
  return cfg.MacosURLs;
}

SystemRef DefaultDistroList::MustGetSystem(std::string_view key) const {
  // Returns exactly what GetSystem returns, including null for an unknown key.
  return GetSystem(key);
}

std::vector<std::string> DefaultDistroList::RVersions() const {
  std::shared_lock lock(mu);
  return cfg.RVersions;
}

std::vector<std::string> DefaultDistroList::SupportedBinArch(std::string_view r_version,
                                                             std::string_view distribution) const {
  const std::vector<std::string> both{std::string(kX86_64), std::string(kArm64)};
  // Both architectures come back when neither filter is given or the version does not parse.
  if (r_version.empty() && distribution.empty()) {
    return both;
  }
  const auto version = util::ParseNewVersion(r_version);
  if (!version) {
    return both;
  }
  std::shared_lock lock(mu);
  std::vector<std::string> arches;
  // Every system appears under several keys, so architectures are deduplicated. The tag's suffix
  // decides the architecture, and no matching system gives an empty list.
  for (const auto& [key, system] : systems) {
    if (system->RVersion.Major != version->Major || system->RVersion.Minor != version->Minor ||
        system->Name != distribution) {
      continue;
    }
    const std::string_view arch = system->Tag.ends_with("arm64") ? kArm64 : kX86_64;
    if (!contains(arches, arch)) {
      arches.emplace_back(arch);
    }
  }
  return arches;
}

std::vector<Distro> DefaultDistroList::SysReqsEnabled() const {
  return rowsWhere(&Distro::SysReqsEnabled);
}

bool DefaultDistroList::ValidRVersion(std::string_view version) const {
  std::shared_lock lock(mu);
  return contains(cfg.RVersions, version) || contains(knownRMinors(), version);
}

std::string DistroIdentifier(std::string_view r_version, std::string_view distribution,
                             const util::Arch& arch) {
  const std::string lower = core::to_lower(distribution);
  // Only a set Arch of exactly "arm64" counts as arm64.
  const bool arm64 = arch == util::Arch{.Type = std::string(kArm64), .Set = true};
  if (lower == "macos") {
    return arm64 ? fmt::format("{}-{}-{}", r_version, "macos", kArm64)
                 : fmt::format("{}-{}", r_version, "macos");
  }
  if (lower == "windows") {
    return fmt::format("{}-win", r_version);
  }
  // With no version and an unset Arch, the name comes back as given, not lower-cased. ("", "Foo",
  // {}) gives "Foo", while ("4.3", "Foo", arm64) gives "4.3-foo-arm64".
  if (r_version.empty() && arch == util::Arch{}) {
    return std::string(distribution);
  }
  std::string key = r_version.empty() ? lower : fmt::format("{}-{}", r_version, lower);
  if (arm64) {
    key += "-arm64";
  }
  return key;
}

std::vector<Distro> UniqueBinaryDistros(const std::vector<Distro>& rows) {
  std::vector<Distro> unique;
  std::map<std::string, size_t, std::less<>> index_by_name;
  for (const Distro& row : rows) {
    if (row.Hidden || !row.BinariesEnabled) {
      continue;
    }
    // Other rows count once per BinaryUrl, with the first kept, and a row with an empty BinaryUrl
    // is left out. macOS and Windows keep the position of their first row.
    if (row.Name == "macos" || row.Name == "windows") {
      // A later row of these names replaces the earlier one.
      if (const auto [it, inserted] = index_by_name.try_emplace(row.Name, unique.size()); !inserted) {
        unique[it->second] = row;
        continue;
      }
      unique.push_back(row);
    } else if (!row.BinaryUrl.empty() && index_by_name.try_emplace(row.BinaryUrl, unique.size()).second) {
      unique.push_back(row);
    }
  }
  return unique;
}

std::vector<std::string> UniqueDistroBinaryUrl(const std::vector<Distro>& rows) {
  std::vector<std::string> names;
  // macOS and Windows are listed by name and other rows by BinaryUrl, and the result is sorted
  // byte-wise.
  for (const Distro& row : UniqueBinaryDistros(rows)) {
    names.push_back(row.Name == "macos" || row.Name == "windows" ? row.Name : row.BinaryUrl);
  }
  std::ranges::sort(names);
  return names;
}

}  // namespace distros
