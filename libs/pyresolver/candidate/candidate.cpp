#include "pyresolver/candidate/candidate.hpp"

#include <algorithm>

#include "python-packaging/extras/extras.hpp"

namespace pyresolver::candidate {

namespace version = pypkg::version;

bool Newest::Less(std::string_view /*name*/, const version::Version& a, const version::Version& b) const {
  return version::compareVersions(a, b) > 0;
}

std::vector<version::Version> Rank(std::string_view name, std::span<const version::Version> versions,
                                   const Policy* policy) {
  static const Newest kNewest;
  const Policy& order = policy != nullptr ? *policy : kNewest;
  std::vector<version::Version> out(versions.begin(), versions.end());
  if (out.size() <= 1) return out;
  bool in_order = true;
  bool reversed = true;
  for (std::size_t i = 1; i < out.size() && (in_order || reversed); ++i) {
    if (order.Less(name, out[i], out[i - 1])) {
      in_order = false;
    } else {
      reversed = false;
    }
  }
  if (in_order) return out;
  if (reversed) {
    std::reverse(out.begin(), out.end());
    return out;
  }
  std::stable_sort(out.begin(), out.end(), [&](const version::Version& a, const version::Version& b) {
    return order.Less(name, a, b);
  });
  return out;
}

bool PrereleaseSet::Admits(std::string_view name, const version::Version& v) const {
  return !v.IsPreRelease() || names_.contains(std::string(name));
}

PrereleaseSet EnabledPrereleases(std::span<const pypkg::requirement::Requirement> root,
                                 std::span<const std::string> names) {
  absl::flat_hash_set<std::string> enabled;
  for (const auto& requirement : root) {
    if (requirement.Specifiers.PreReleases() == version::PreReleases::kTrue) {
      enabled.insert(pypkg::extras::Normalize(requirement.Name));
    }
  }
  for (const std::string& name : names) {
    enabled.insert(pypkg::extras::Normalize(name));
  }
  return PrereleaseSet(std::move(enabled));
}

std::vector<version::Version> FinalsFirst(std::string_view name, std::vector<version::Version> ranked,
                                          const PrereleaseSet& set) {
  std::stable_partition(ranked.begin(), ranked.end(),
                        [&](const version::Version& v) { return set.Admits(name, v); });
  return ranked;
}

}  // namespace pyresolver::candidate
