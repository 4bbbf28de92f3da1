/*
 * Picks the binary artifacts to fetch for a closure of package names. SelectClosureBinaries
 * records what the first pin offers for each name, selectVersions turns each offer into the
 * versions wanted under the spec's mode, and emitBinaries visits every cell of R version, distro
 * and architecture, computes each version's ASH there and looks it up in the availability map,
 * giving an artifact with its ETag or a NoBinary warning. dedupSortBinaries then drops repeated
 * (ASH, platform) pairs and orders the artifacts. Offers and histories come from the first pin
 * only; all pins resolve binaries only under CrossEco.
 */
#include "cmd/zelv-offline-downloader/selector/binary_selection.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include "core/text.hpp"

namespace selector {
namespace {

// One version to look for in the cells.
struct VersionChoice {
  std::string version;
  std::string sha256;
  bool current = false;  // the version current at the pin
};

// What the first pin offers of a closure package; no metadata for a name it
// does not resolve.
struct Offered {
  graph::PackageLink link;
  std::optional<graph::PackageMeta> meta;
};

// Pins without a source never match, so a first pin lacking one makes this lookup fail.
core::Result<const graph::SourceSnapshot*> pinForSource(graph::Pins pins, std::uint64_t source_id,
                                                        std::string_view name) {
  for (const graph::SourceSnapshot& pin : pins) {
    if (pin.Source && pin.Source->SourceId() == source_id) return &pin;
  }
  return core::fail("selector: no pin for source {} resolving package {}", source_id, core::quote(name));
}

// Current mode gives just the offered version, or nothing for an unresolved name; window mode uses
// windowVersions; any other mode takes every distinct non-empty version in history order.
core::Result<std::vector<VersionChoice>> selectVersions(const graph::RepoGraph& graph, graph::Pins primary,
                                                        const std::string& name, const Offered& offered,
                                                        const SelectionSpec& spec) {
  const std::optional<std::string_view> current =
      offered.meta ? std::optional(offered.meta->Version) : std::nullopt;
  std::vector<VersionChoice> choices;
  if (spec.VersionMode == VersionMode::VersionCurrent) {
    if (offered.meta) choices.push_back({std::string(*current), std::string(offered.meta->SHA256Hash), true});
    return choices;
  }
  CORE_ASSIGN_OR_RETURN(const graph::SourceSnapshot* pin, pinForSource(primary, offered.link.SourceId, name));
  auto history = graph.PackageHistory(*pin, name);
  if (!history) {
    return core::fail(core::wrapf(history.error(), "selector: package history for {}: {}", core::quote(name),
                                  history.error()));
  }
  std::vector<std::string> versions;
  if (spec.VersionMode == VersionMode::VersionWindow) {
    CORE_ASSIGN_OR_RETURN(versions, windowVersions(*history, spec.Since));
  } else {
    for (const graph::HistoryPoint& point : *history) {
      if (!point.Version.empty() && std::ranges::find(versions, point.Version) == versions.end()) {
        versions.emplace_back(point.Version);
      }
    }
  }
  // The current version reuses the offered hash and is marked current, so its ASH is later
  // computed from what each cell serves rather than from history.
  for (std::string& version : versions) {
    if (current && version == *current) {
      choices.push_back({std::move(version), std::string(offered.meta->SHA256Hash), true});
      continue;
    }
    auto meta = graph.HistoricalVersionMeta(offered.link.SourceId, name, version, primary);
    if (!meta) {
      // A version the graph does not recognize is dropped without a warning; any other error fails
      // the selection.
      if (core::is(meta.error(), graph::UnrecognizedPackage())) continue;
      return core::fail(core::wrapf(meta.error(), "selector: historical metadata for {} {}: {}", core::quote(name),
                                    version, meta.error()));
    }
    choices.push_back({std::move(version), std::string(meta->SHA256Hash), false});
  }
  return choices;
}

// What one cell's R version serves of the closure: link and version per name.
core::Result<std::map<std::string, std::pair<graph::PackageLink, std::string>>> servedAt(
    const graph::RepoGraph& graph, const util::Version& r_version, graph::Pins pins,
    const std::map<std::string, Offered>& closure) {
  std::map<std::string, std::pair<graph::PackageLink, std::string>> served;
  CORE_TRY(graph.VisitPackages(r_version, pins,
                               [&](std::uint64_t source_id, graph::PackageId id, const graph::PackageMeta& meta)
                                   -> core::Status {
                                 const std::string name(meta.Name);
                                 // The first visit of a closure name wins, so a source visited
                                 // later cannot replace it.
                                 if (closure.contains(name) && !served.contains(name)) {
                                   served.emplace(name, std::pair(graph::PackageLink{source_id, id},
                                                                  std::string(meta.Version)));
                                 }
                                 return {};
                               }));
  return served;
}

core::Result<BinarySelection> emitBinaries(const graph::RepoGraph& graph, graph::Pins pins,
                                           const std::map<std::string, Offered>& closure,
                                           const std::map<std::string, std::vector<VersionChoice>>& choices,
                                           const Availability& availability, const SelectionSpec& spec) {
  BinarySelection selection;
  // Cells are the full cross product: 2 R versions, 2 distros and 1 architecture give 4 cells.
  for (const util::Version& r_version : spec.CellRVersions) {
    for (const std::string& distro : spec.CellDistros) {
      for (const std::string& arch : spec.CellArchs) {
        const Platform cell{r_version, distro, arch};
        const std::string key = cell.Key();
        // availability maps a cell key to a map from ASH to ETag; a cell missing from it turns
        // each choice into a warning.
        const auto built = availability.find(key);
        CORE_ASSIGN_OR_RETURN(const auto served, servedAt(graph, r_version, pins, closure));
        for (const auto& [name, versions] : choices) {
          for (const VersionChoice& choice : versions) {
            std::string ash;
            if (choice.current) {
              const auto serving = served.find(name);
              // Skipped with no warning when this cell's R version serves no such name or a
              // different version of it.
              if (serving == served.end() || serving->second.second != choice.version) continue;
              auto computed = graph.CalculateAsh(r_version, serving->second.first, pins);
              if (!computed) {
                return core::fail(core::wrapf(computed.error(), "selector: computing ASH for {} {} at cell {}: {}",
                                              core::quote(name), choice.version, key, computed.error()));
              }
              ash = std::move(*computed);
            } else {
              // Historical ASHes use the source the first pin offered the name from.
              auto computed = graph.HistoricalVersionAsh(r_version, closure.at(name).link.SourceId, name,
                                                         choice.version, pins);
              if (!computed) {
                if (core::is(computed.error(), graph::UnrecognizedPackage())) continue;
                return core::fail(core::wrapf(computed.error(), "selector: historical ASH for {} {} at cell {}: {}",
                                              core::quote(name), choice.version, key, computed.error()));
              }
              ash = std::move(*computed);
            }
            const auto etag = built == availability.end() ? std::nullopt : [&]() -> std::optional<std::string> {
              const auto found = built->second.find(ash);
              if (found == built->second.end()) return std::nullopt;
              return found->second;
            }();
            // A matching ETag yields an artifact; otherwise the version is reported missing for
            // this cell.
            if (etag) {
              selection.Artifacts.push_back({.Kind = ArtifactKind::Binary,
                                             .Package = name,
                                             .Version = choice.version,
                                             .ASH = ash,
                                             .ETag = *etag,
                                             .Platform = cell});
            } else {
              selection.Warnings.push_back(
                  {.Kind = WarningKind::NoBinary, .Package = name, .Version = choice.version, .Platform = cell});
            }
          }
        }
      }
    }
  }
  return selection;
}

// Keeps the first artifact per (ASH, platform key), then sorts by package, version, platform key
// and ASH. One ASH emitted for two names at the same cell keeps only the name first in map order;
// the same ASH at two cells keeps both.
std::vector<Artifact> dedupSortBinaries(std::vector<Artifact> artifacts) {
  std::set<std::pair<std::string, std::string>> seen;  // (ASH, platform key)
  std::vector<std::pair<std::string, Artifact>> kept;   // with the platform key
  for (Artifact& artifact : artifacts) {
    std::string key = artifact.Platform.Key();
    if (seen.emplace(artifact.ASH, key).second) kept.emplace_back(std::move(key), std::move(artifact));
  }
  std::ranges::sort(kept, {}, [](const auto& entry) {
    return std::tie(entry.second.Package, entry.second.Version, entry.first, entry.second.ASH);
  });
  std::vector<Artifact> sorted;
  sorted.reserve(kept.size());
  for (auto& entry : kept) sorted.push_back(std::move(entry.second));
  return sorted;
}

}  // namespace

// Only current points with a version count. Versions dated on or after `start` are gathered once
// each in history order; if there are none, the version current at the latest earlier date is
// returned. With start 2024-01-01, 1.0 at 2023-06-01 and 1.1 at 2023-11-01 give [1.1]. A point
// whose snapshot gives no date fails the call.
core::Result<std::vector<std::string>> windowVersions(const std::vector<graph::HistoryPoint>& history,
                                                      timetext::Time start) {
  std::vector<std::string> inside;
  std::optional<std::pair<timetext::Time, std::string_view>> at_start;
  for (const graph::HistoryPoint& point : history) {
    if (!point.Current || point.Version.empty()) continue;
    CORE_ASSIGN_OR_RETURN(const timetext::Time date, point.Snapshot.ToDate());
    if (date < start) {
      // Only a strictly later date replaces, so the first of equal earlier dates stays.
      if (!at_start || date > at_start->first) at_start.emplace(date, point.Version);
    } else if (std::ranges::find(inside, point.Version) == inside.end()) {
      inside.emplace_back(point.Version);
    }
  }
  if (inside.empty() && at_start) return std::vector<std::string>{std::string(at_start->second)};
  return inside;
}

core::Result<BinarySelection> SelectClosureBinaries(const graph::RepoGraph& graph, graph::Pins pins,
                                                    const std::set<std::string>& closure,
                                                    const Availability& availability, const SelectionSpec& spec) {
  if (pins.empty()) return core::fail("selector: no source pins provided");
  if (spec.CrossEco && pins.size() < 2) {
    return core::fail(
        "selector: CrossEco requires a combined graph with a sibling source pin, but only one pin was provided");
  }
  // Versions and offers come from the first pin alone; binaries are resolved against every pin
  // only under CrossEco.
  const graph::Pins primary = pins.first(1);
  const graph::Pins emit_pins = spec.CrossEco ? pins : primary;

  std::map<std::string, Offered> offered;
  // An unset R version is passed for this walk, and the first visit of each closure name wins.
  CORE_TRY(graph.VisitPackages(util::Version{}, primary,
                               [&](std::uint64_t source_id, graph::PackageId id, const graph::PackageMeta& meta)
                                   -> core::Status {
                                 const std::string name(meta.Name);
                                 if (closure.contains(name) && !offered.contains(name)) {
                                   offered.emplace(name, Offered{{source_id, id}, meta});
                                 }
                                 return {};
                               }));
  // Names the first pin does not resolve still get an entry with no metadata and package id 0, so
  // current mode selects nothing for them while the other modes look up their history by the first
  // pin's source id.
  const std::uint64_t primary_source = primary.front().Source ? primary.front().Source->SourceId() : 0;
  for (const std::string& name : closure) offered.try_emplace(name, Offered{{primary_source, 0}, std::nullopt});

  std::map<std::string, std::vector<VersionChoice>> choices;
  for (const auto& [name, offer] : offered) {
    CORE_ASSIGN_OR_RETURN(choices[name], selectVersions(graph, primary, name, offer, spec));
  }
  CORE_ASSIGN_OR_RETURN(BinarySelection selection,
                        emitBinaries(graph, emit_pins, offered, choices, availability, spec));
  // Artifacts are deduplicated and ordered; warnings are ordered by sortWarnings.
  selection.Artifacts = dedupSortBinaries(std::move(selection.Artifacts));
  selection.Warnings = sortWarnings(selection.Warnings);
  return selection;
}

}  // namespace selector
