// The ASH: the hash that names a binary build, over the source hashes of a
// package and of everything it reaches through LinkingTo.
#include "graph/ash.hpp"

#include <algorithm>
#include <mutex>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "graph/repo_graph.hpp"
#include "services/metrics/metrics.hpp"
#include "slog/logger.hpp"
#include "util/hash.hpp"

namespace graph {

std::string AshV2(std::string_view own_hash, const std::map<PackageLink, PackageMeta>& closure) {
  std::vector<std::string_view> members = {own_hash};
  // Only the closure's source hashes are collected, not its links, so links that share a hash
  // count once, and own_hash is deduplicated along with them.
  for (const auto& [link, meta] : closure) members.push_back(meta.SHA256Hash);
  std::ranges::sort(members);
  const auto repeats = std::ranges::unique(members);
  members.erase(repeats.begin(), repeats.end());
  util::Sha256Hasher hasher;
  for (const std::string_view member : members) hasher.Update(member);
  const util::Sha256Digest digest = hasher.Finish();
  // Each digest byte is written as two lower-case hex digits, with nothing between bytes.
  return fmt::format("{:02x}", fmt::join(digest, ""));
}

namespace {

// The warnings already logged, for the life of the process.
class WarningRegister {
 public:
  // True when the key was not there before.
  bool Add(std::string key) {
    // The mutex serializes concurrent Add calls. The second member of insert's result tells
    // whether the key was new.
    const std::scoped_lock lock(mu_);
    return keys_.insert(std::move(key)).second;
  }

 private:
  std::mutex mu_;
  absl::flat_hash_set<std::string> keys_;
};

WarningRegister& loggedWarnings() {
  // A function-local static, created on first use. Nothing here ever removes its keys.
  static WarningRegister logged;
  return logged;
}

}  // namespace

void reportUnresolvedAshDeps(std::uint64_t source_id, std::string_view package,
                             std::vector<std::string_view> unresolved, Pins pins, const util::Version& r_version) {
  // Sorting and deduplicating first means the metric counts each name once per call, and the
  // warning key does not depend on the order or repeats of names.
  std::ranges::sort(unresolved);
  const auto repeats = std::ranges::unique(unresolved);
  unresolved.erase(repeats.begin(), repeats.end());
  const std::string source = std::to_string(source_id);
  for (const std::string_view name : unresolved) metrics::AshUnresolvedDep(source, name);

  const std::string names = fmt::format("{}", fmt::join(unresolved, ","));
  // NUL separators keep the source, package and names from running into each other. A repeated key
  // returns before logging, but the metrics above are recorded on every call.
  if (!loggedWarnings().Add(fmt::format("{}{}{}{}{}", source, '\0', package, '\0', names))) return;
  std::vector<std::uint64_t> pin_sources;
  // Pin source ids are listed in pin order, leaving out pins without a source.
  for (const SourceSnapshot& pin : pins) {
    if (pin.Source != nullptr) pin_sources.push_back(pin.Source->SourceId());
  }
  slog::Default().Warn(
      "Wendry cannot resolve package dependencies. It will serve the package from source because no published "
      "binary matches",
      "package", package, "source_id", source_id, "unresolved_deps", names, "r_version", r_version.Raw,
      "pin_sources", fmt::format("{}", fmt::join(pin_sources, ",")));
}

core::Result<std::string> RepoGraphR::CalculateAsh(const util::Version& r_version, PackageLink link,
                                                   Pins pins) const {
  CORE_ASSIGN_OR_RETURN(const graph::PackageMeta meta, PackageMeta(link));
  std::map<PackageLink, graph::PackageMeta> closure;
  std::vector<std::string_view> unresolved;
  // The walk follows forward LinkingTo requirements transitively. try_emplace keeps the first node
  // seen for each link. Each name the walk cannot resolve is recorded unless it is a base package.
  walk(
      r_version, link, "", {.kinds = {RequirementType::kForwardLinkingTo}, .transitive = true}, pins, false,
      [&](const PackageLinkWithMeta& entry) { closure.try_emplace(*entry.Link, entry.Meta); },
      [&](std::string_view name) {
        if (!description::IsBasePackage(name)) unresolved.push_back(name);
      });
  // The ASH is computed before any report, so reporting unresolved names never changes the result.
  std::string ash = AshV2(meta.SHA256Hash, closure);
  if (!unresolved.empty()) reportUnresolvedAshDeps(link.SourceId, meta.Name, std::move(unresolved), pins, r_version);
  return ash;
}

core::Result<RepoGraphR::HistoricalLink> RepoGraphR::historicalVersionLink(std::uint64_t source_id,
                                                                           std::string_view name,
                                                                           std::string_view version) const {
  CORE_ASSIGN_OR_RETURN(const SourceGraph* graph, answeringSource(source_id));
  // The range gives the first snapshot at which the version appears in the answering source. The
  // entry current at that snapshot is looked up.
  const VersionRange range = graph->SnapshotRangeForVersion(name, version);
  if (!range.found) return core::fail(UnrecognizedPackage());
  PackageId id = graph->currentPackageIdAt(name, range.first);
  const graph::PackageMeta* meta = graph->Meta(id);
  if (meta == nullptr) return core::fail(UnrecognizedPackage());
  // If the current entry there has another version, its alternate builds are searched. For
  // example, if 1.1 is current but 1.0 was asked, an alternate with Version 1.0 is used, and
  // finding none gives UnrecognizedPackage.
  if (meta->Version != version) {
    const auto alternate = std::ranges::find_if(meta->Alternates, [&](PackageId build) {
      const graph::PackageMeta* build_meta = graph->Meta(build);
      return build_meta != nullptr && build_meta->Version == version;
    });
    if (alternate == meta->Alternates.end()) return core::fail(UnrecognizedPackage());
    id = *alternate;
  }
  return HistoricalLink{graph, id, range.first};
}

core::Result<std::string> RepoGraphR::HistoricalVersionAsh(const util::Version& r_version, std::uint64_t source_id,
                                                           std::string_view name, std::string_view version,
                                                           Pins pins) const {
  CORE_ASSIGN_OR_RETURN(const HistoricalLink found, historicalVersionLink(source_id, name, version));
  // The pins are copied, and each pin backed by the answering source is moved to the version's
  // first snapshot, so the LinkingTo closure is resolved as it stood then. Other pins keep their
  // snapshots.
  std::vector<SourceSnapshot> moved(pins.begin(), pins.end());
  bool changed = false;
  for (SourceSnapshot& pin : moved) {
    if (pin.Source != nullptr && pin.Source->SourceId() == found.source->SourceId()) {
      pin.Snapshot = found.snapshot;
      changed = true;
    }
  }
  // If no pin uses the answering source, the call fails rather than compute against unmoved pins.
  if (!changed) {
    return core::fail(
        "HistoricalVersionAsh: basePins has no entry for base source {} backing source {}; cannot compute "
        "historical ASH for {} {}",
        found.source->SourceId(), source_id, name, version);
  }
  // The link uses the answering source's id, which may differ from the requested source_id.
  return CalculateAsh(r_version, {found.source->SourceId(), found.id}, moved);
}

core::Result<graph::PackageMeta> RepoGraphR::HistoricalVersionMeta(std::uint64_t source_id, std::string_view name,
                                                                   std::string_view version, Pins) const {
  CORE_ASSIGN_OR_RETURN(const HistoricalLink found, historicalVersionLink(source_id, name, version));
  // The pins are unused here. historicalVersionLink returns only ids whose node it found, so this
  // dereference has a node.
  return *found.source->Meta(found.id);
}

}  // namespace graph
