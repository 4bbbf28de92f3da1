#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "python-packaging/requirement/requirement.hpp"
#include "python-packaging/version/version.hpp"

// Which version of a project a resolution tries first: the ordering policy,
// ranking, and the projects whose pre-releases rank with final releases.
namespace pyresolver::candidate {

class Policy {
 public:
  virtual ~Policy() = default;
  // True when `a` must be tried before `b`.
  virtual bool Less(std::string_view name, const pypkg::version::Version& a,
                    const pypkg::version::Version& b) const = 0;
};

// Higher versions first; equal versions keep their order.
class Newest final : public Policy {
 public:
  bool Less(std::string_view name, const pypkg::version::Version& a,
            const pypkg::version::Version& b) const override;
};

// The versions in policy order (Newest when `policy` is null), in a new list.
// A list already in order, or exactly reversed, is not sorted.
std::vector<pypkg::version::Version> Rank(std::string_view name,
                                          std::span<const pypkg::version::Version> versions,
                                          const Policy* policy);

// Canonical names whose pre-releases rank with their final releases.
class PrereleaseSet {
 public:
  PrereleaseSet() = default;
  explicit PrereleaseSet(absl::flat_hash_set<std::string> names) : names_(std::move(names)) {}

  // True for a final release; for a pre-release only when `name`, as given, is in the set.
  bool Admits(std::string_view name, const pypkg::version::Version& v) const;
  bool Contains(std::string_view name) const { return names_.contains(std::string(name)); }

 private:
  absl::flat_hash_set<std::string> names_;
};

// The names of the root requirements whose specifiers ask for pre-releases,
// and `names`, all in canonical form.
PrereleaseSet EnabledPrereleases(std::span<const pypkg::requirement::Requirement> root,
                                 std::span<const std::string> names);

// The admitted versions in ranked order, then the others in ranked order.
std::vector<pypkg::version::Version> FinalsFirst(std::string_view name,
                                                 std::vector<pypkg::version::Version> ranked,
                                                 const PrereleaseSet& set);

}  // namespace pyresolver::candidate
