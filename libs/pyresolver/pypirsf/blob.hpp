#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"
#include "pyresolver/pypirsf/dictionaries.hpp"

// The `deps` blob of a project record: a format byte (1: Zstandard frames, 2:
// raw), then the body: a pool of dependency sets, the version list pointing
// into it, and optionally a tag set per pool entry and the yanked versions as
// gaps between ascending version indexes.
namespace pyresolver::pypirsf {

// One version's stored dependency data.
struct VersionDeps {
  std::vector<std::string> RequiresDist{};  // PEP 508 lines
  std::string RequiresPython{};             // may be empty
  std::vector<std::string> ProvidesExtra{};
  std::vector<std::string> WheelTags{};  // interpreter-abi-platform texts
  bool HasSdist = false;
  bool TagsCaptured = false;  // the wheel-tag fields were recorded for this version
  bool Yanked = false;

  bool operator==(const VersionDeps&) const = default;
};

// A project's versions by stored version key (as written, not normalised).
using PackageDeps = absl::flat_hash_map<std::string, VersionDeps>;

// The blob's payload: nothing for an empty field; format 1 decoded with the
// dictionary's decoder, format 2 as it stands.
core::Result<std::string> Decompress(std::string_view field, const Dict* dict);

// A project's blob. An empty field, or Zstandard frames that decode to nothing,
// give no versions. Requirement names come from `dict`, tag references from
// `tags`; either may be absent.
core::Result<PackageDeps> DecodePackage(std::string_view field, const Dict* dict, const TagDict* tags);

}  // namespace pyresolver::pypirsf
