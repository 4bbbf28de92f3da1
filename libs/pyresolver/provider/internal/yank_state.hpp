#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/error.hpp"
#include "pubgrub/solver.hpp"
#include "pyresolver/index/metadata_index.hpp"
#include "pyresolver/provider/package.hpp"
#include "python-packaging/marker/marker.hpp"
#include "python-packaging/pep440set/set.hpp"
#include "python-packaging/version/specifiers.hpp"
#include "python-packaging/version/version.hpp"

// What the rounds of one resolution learn about yanked releases and the exact
// pins that may justify them: which releases were wanted, which decided
// package versions pin them, which package versions require which packages,
// and which permit choices turned out unjustified. The permit packages of a
// solve draw their virtual versions from it.
namespace pyresolver::provider {

using Set = pypkg::pep440set::Set;
using Dependency = pubgrub::Dependency<Package, Set>;
using Selected = absl::flat_hash_map<Package, Set>;

// One decided package version (the root or a project).
struct YankNode {
  Package pkg;
  pypkg::version::Version ver;

  // The package text, NUL, the version text: what nodes are told apart by.
  std::string id() const;
  // "the root project", or the package text and the version text.
  std::string String() const;
  bool IsRoot() const { return pkg.Kind == Package::kRoot; }
};

// The release key of a yanked release: the name, NUL, the version text.
std::string yankKeyOf(std::string_view name, const pypkg::version::Version& v);

// An exact "==" pin in the requirements of a decided package version.
struct SeenPin {
  index::PackageName name;
  pypkg::version::Specifier spec;
  YankNode pinner;
};

// The exact "==" pins in the requirements of a release that hold in `env`: for
// a package with an extra, those the extra adds (none when the release does not
// declare it). "===" in a dependency never pins.
std::vector<SeenPin> exactPins(const Package& package, const pypkg::version::Version& v,
                               const index::PackageMetadata& meta, const pypkg::marker::Environment& env);

struct DecidedDeps {
  YankNode node;
  std::vector<Dependency> deps;
};

// What a walk over every usable release within reach of the root finds: the
// exact pins on the yanked releases a round considered, and which releases
// require which project.
struct WalkedReleases {
  std::vector<SeenPin> pins;
  std::vector<YankNode> releases;
  absl::flat_hash_map<Package, std::vector<std::uint32_t>> requirers;  // project -> indexes into releases
};

// Whether a root requirement pins a release exactly.
using RootPinned = std::function<bool(std::string_view name, const pypkg::version::Version& v)>;

// The outcome of the walk from the root over a solution.
struct Justification {
  absl::flat_hash_set<std::string> reached;  // node ids
  std::vector<YankNode> unjustified;
};

class YankState {
 public:
  using Nodes = std::vector<YankNode>;

  // The state of the next round: what was learned carried over, the rest empty.
  YankState Next() const;
  // Fixes this round's usable requirers and pinners.
  void Freeze();

  // Remembers a yanked release considered in this round; whether it has a live pinner.
  bool Permitted(std::string_view name, const pypkg::version::Version& v);
  // Whether this round considered a yanked release of the project `name`, or that release.
  bool SawYanked(const index::PackageName& name) const { return seen_.contains(name); }
  bool SawYanked(const index::PackageName& name, const pypkg::version::Version& v) const;
  // Every known pinner of a release, by id.
  Nodes RefusedPinners(std::string_view name, const pypkg::version::Version& v) const;
  void RecordDecided(const Package& package, const pypkg::version::Version& v,
                     const std::vector<Dependency>& deps);
  // The dependencies recorded for a decided version; null when it was not decided.
  const std::vector<Dependency>* DecidedDependencies(const YankNode& node) const;
  // Files the yanked flag and the exact pins of a decided project version.
  void Discover(const Package& package, const pypkg::version::Version& v, const index::PackageMetadata& meta,
                const pypkg::marker::Environment& env);
  // The exact-pin permit that a yanked release with live pinners depends on.
  std::optional<Dependency> PermitDependency(const Package& package, const pypkg::version::Version& v,
                                             bool yanked) const;

  pubgrub::Candidate<Set> VirtualCandidates(const Set& allowed, const Package& permit) const;
  core::Result<YankNode> VirtualEntry(const Package& permit, const pypkg::version::Version& v) const;
  core::Result<std::vector<Dependency>> VirtualDependencies(const Package& permit,
                                                            const pypkg::version::Version& v) const;
  // The texts of the entries whose virtual versions lie in `set`, in entry order.
  std::vector<std::string> EntriesIn(const Package& permit, const Set& set) const;

  // The walk from the root node over the solution's project versions.
  Justification Validate(const Selected& solution, const RootPinned& root_pinned) const;
  // Adds the pinners of this round's pins to the releases seen; whether any was new.
  bool LearnPins(YankState& next) const { return LearnPins(pins_, next); }
  // The same for pins found elsewhere.
  bool LearnPins(std::span<const SeenPin> pins, YankState& next) const;
  // Adds the requirers of this round's decided versions, and those of `walked`
  // that lead to a known pinner; whether a package that can lead to a pinner
  // gained one.
  bool LearnRequirers(const WalkedReleases& walked, YankState& next) const;
  // Bans, in `next`, the entries of permits that the walk did not reach.
  bool DenyUnjustified(const Selected& solution, const Justification& walk, YankState& next) const;
  // Forgets every ban: something new was learned.
  void ForgetBans();

  // The known pinners of a release.
  const Nodes* Known(std::string_view name, const pypkg::version::Version& v) const;

  int round = 0;
  bool fallback = false;

 private:
  const Nodes& entries(const Package& permit) const;

  // Learned, carried into the next round.
  absl::flat_hash_map<std::string, Nodes> known_;  // release key -> pinners
  absl::flat_hash_map<Package, Nodes> reqs_;       // project -> requirers
  absl::flat_hash_map<Package, absl::flat_hash_set<std::string>> denied_;
  absl::flat_hash_map<std::string, absl::flat_hash_set<std::string>> permit_denied_;
  // This round's.
  absl::flat_hash_map<std::string, Nodes> live_;
  absl::flat_hash_map<Package, Nodes> needs_;
  absl::flat_hash_map<index::PackageName, std::map<std::string, pypkg::version::Version>> seen_;
  std::vector<SeenPin> pins_;
  std::map<std::string, DecidedDeps> decided_;  // decided key -> dependencies, in key order
  absl::flat_hash_map<std::string, std::vector<std::size_t>> pins_of_;
  absl::flat_hash_map<std::string, bool> yanked_;
};

// Why a yanked release without a usable pinner is refused.
std::string yankedReason(const YankState::Nodes& pinners);

// The version standing for entry i (from 0) of a permit package: "i+1".
pypkg::version::Version virtualVersion(std::size_t i);

}  // namespace pyresolver::provider
