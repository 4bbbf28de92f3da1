/*
 * Serves a Projects map as an index. Versions lists each project's parsable version keys in sorted
 * order. Metadata finds a release by version comparison and rebuilds its metadata through
 * index::ParseRecord. Files always fails. Versions marked through WithoutMetadata stay listed but
 * answer ErrMetadataUnavailable.
 */
#include "pyresolver/testing/memory_index.hpp"

#include <algorithm>

#include "pyresolver/index/rsf_index.hpp"

namespace pyresolver::testing {

core::Result<std::vector<index::DistFile>> MemoryIndex::Files(
    const context::Context& /*ctx*/, const index::PackageName& /*name*/,
    const pypkg::version::Version& /*version*/) const {
  // No distribution files are kept, so every call fails the same way whatever it asks for.
  return core::fail(index::ErrDistributionFilesUnavailable());
}

core::Result<index::PackageMetadata> MemoryIndex::Metadata(const context::Context& /*ctx*/,
                                                           const index::PackageName& name,
                                                           const pypkg::version::Version& version) const {
  auto project = projects_.find(name);
  if (project == projects_.end()) return core::fail(index::ErrPackageNotFound());
  // Keys are matched by parsed version rather than text, so a key that compares equal under a
  // different spelling is found; keys that do not parse are skipped.
  for (const auto& [key, release] : project->second) {
    auto parsed = pypkg::version::Parse(key);
    if (!parsed || parsed->Compare(version) != 0) continue;
    // The exclusion set is looked up with the key's own text, so WithoutMetadata must be given the
    // version as written in the Projects map.
    if (no_metadata_.contains({name, key})) return core::fail(index::ErrMetadataUnavailable());
    auto meta = index::ParseRecord({.RequiresDist = release.requires_dist,
                                    .RequiresPython = release.requires_python,
                                    .ProvidesExtra = release.extras,
                                    .WheelTags = release.wheel_tags,
                                    .HasSdist = release.has_sdist,
                                    .TagsCaptured = release.tags_captured,
                                    .Yanked = release.yanked});
    if (!meta) return core::fail(meta.error().Error());
    // Name and version come from the request, not from the release record.
    meta->Name = name;
    meta->Version = version;
    meta->Origin = "memory";
    return *std::move(meta);
  }
  return core::fail(index::ErrMetadataUnavailable());
}

core::Result<std::vector<pypkg::version::Version>> MemoryIndex::Versions(
    const context::Context& /*ctx*/, const index::PackageName& name) const {
  auto project = projects_.find(name);
  if (project == projects_.end()) return core::fail(index::ErrPackageNotFound());
  std::vector<pypkg::version::Version> versions;
  for (const auto& [key, release] : project->second) {
    // Keys that fail to parse are dropped silently rather than failing the call.
    if (auto parsed = pypkg::version::Parse(key)) versions.push_back(*std::move(parsed));
  }
  pypkg::version::Sort(versions);
  return versions;
}

}  // namespace pyresolver::testing
