// Every variant in every cell, and the union of their pins.
#include "pyresolve/union.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_join.h>
#include <fmt/format.h>

#include "core/text.hpp"
#include "internal/orgroups.hpp"
#include "pyresolve/target.hpp"
#include "util/parallel.hpp"

namespace pyresolve {

const core::Error& ErrInvalidTargetEnvironment() {
  static const core::Error err("invalid target environment");
  return err;
}

const requirements::EnvironmentMatrix& DefaultMatrix() {
  static const requirements::EnvironmentMatrix matrix = {
      {"python", {"3.10", "3.11", "3.12", "3.13", "3.14"}},
      {"platform",
       {"linux:glibc2.17:x86_64", "linux:glibc2.17:arm64", "macos:12:x86_64", "macos:12:arm64",
        "windows:x86_64", "windows:arm64"}}};
  return matrix;
}

std::string CellResult::Label() const {
  std::vector<std::string> parts;
  for (std::string_view axis : requirements::environmentAxes()) {
    if (auto it = Cell.find(axis); it != Cell.end()) parts.push_back(fmt::format("{}={}", axis, it->second));
  }
  auto label = absl::StrJoin(parts, ",");
  if (!Variant.empty()) label += fmt::format(" [{}]", Variant);
  return label;
}

PinLists UnionResult::AllPins() const {
  PinLists pins;
  for (const auto& cell : Cells) {
    if (cell.Err) continue;
    for (const auto& [name, version] : cell.Pinned) {
      auto& versions = pins[name];
      if (std::ranges::find(versions, version) == versions.end()) versions.push_back(version);
    }
  }
  return pins;
}

namespace {

std::string axisValue(const requirements::EnvironmentCell& cell, std::string_view axis) {
  auto it = cell.find(axis);
  return it == cell.end() ? std::string() : it->second;
}

// "label: invalid target environment: cause", finding both the sentinel and the cause.
core::Error invalidTarget(const std::string& label, const core::Error& cause) {
  return core::Error::wrap(*core::join({ErrInvalidTargetEnvironment(), cause}),
                           fmt::format("{}: {}: {}", label, ErrInvalidTargetEnvironment(), cause));
}

// The releases the resolver refused, each once.
std::vector<std::string> passedOver(const std::vector<pyresolver::provider::Unusable>& unusable) {
  std::vector<std::string> texts;
  absl::flat_hash_set<std::string> seen;
  for (const auto& u : unusable) {
    if (u.Offered) continue;
    auto version = u.Version.String();
    if (!seen.insert(u.Package.Name + std::string(1, '\0') + version).second) continue;
    texts.push_back(fmt::format("{} {}: {}", u.Package.Name, version, u.Reason));
  }
  return texts;
}

}  // namespace

namespace {

// How a cell is resolved: afresh, keeping the transcript in `record` when it
// is given, or by replaying `reference`.
struct CellRun {
  const pyresolver::resolver::Transcript* reference = nullptr;
  std::shared_ptr<const pyresolver::resolver::Transcript>* record = nullptr;
};

// The cell's result; none only when replaying `run.reference` did not fit the cell.
std::optional<CellResult> runCell(const context::Context& ctx,
                                  std::span<const pypkg::requirement::Requirement> reqs,
                                  const requirements::EnvironmentCell& cell, std::string variant,
                                  const pyresolver::index::MetadataIndex& index, CellRun run) {
  CellResult result{.Cell = cell, .Variant = std::move(variant)};
  const auto label = result.Label();
  const auto python = axisValue(cell, "python");
  const auto platform = axisValue(cell, "platform");

  auto target = BuildTarget(python, platform);
  if (!target) {
    result.Err = invalidTarget(label, target.error());
    return result;
  }
  auto matcher = BuildTagMatcher(python, platform);
  if (!matcher) {
    result.Err = invalidTarget(label, matcher.error());
    return result;
  }
  std::shared_ptr<const pyresolver::index::MetadataIndex> specialised;
  if (const auto* indexer = dynamic_cast<const CellIndexer*>(&index))
    specialised = indexer->ForCell(*matcher);
  const auto& cell_index = specialised ? *specialised : index;

  pyresolver::resolver::Options options;
  options.Environment = std::move(target->Environment);
  options.PythonVersion = std::move(target->PythonVersion);
  options.WheelTags = pyresolver::provider::WheelTagFilter{.Matcher = *std::move(matcher), .Target = label};
  options.YankExemptTransitivePins = true;

  core::Result<pyresolver::resolver::Resolution> resolution;
  if (run.reference) {
    auto replayed = pyresolver::resolver::Replay(ctx, reqs, cell_index, std::move(options), *run.reference);
    if (!replayed) return std::nullopt;
    resolution = *std::move(replayed);
  } else if (run.record) {
    auto recorded = pyresolver::resolver::ResolveRecorded(ctx, reqs, cell_index, std::move(options));
    resolution = std::move(recorded.resolution);
    *run.record = std::move(recorded.transcript);
  } else {
    resolution = pyresolver::resolver::Resolve(ctx, reqs, cell_index, std::move(options));
  }
  if (!resolution) {
    result.Err = core::wrapf(resolution.error(), "{}: {}", label, resolution.error());
    return result;
  }
  for (const auto& [name, version] : resolution->Pinned) result.Pinned.emplace(name, version.String());
  result.Unusable = passedOver(resolution->Unusable);
  result.MissingExtras = std::move(resolution->MissingExtras);
  result.YankedPins = std::move(resolution->YankedPins);
  return result;
}

}  // namespace

CellResult resolveCell(const context::Context& ctx, std::span<const pypkg::requirement::Requirement> reqs,
                       const requirements::EnvironmentCell& cell, std::string variant,
                       const pyresolver::index::MetadataIndex& index) {
  return *runCell(ctx, reqs, cell, std::move(variant), index, {});
}

namespace {

// Every variant resolved in every cell, variant-major, on a pool of at most one
// thread per processor that shares the index read-only. No further cell is
// taken once the context has ended.
//
// The first cell of each variant and target Python is solved afresh, keeping
// what the solver asked and was answered; every other cell of that variant and
// Python first replays those questions against its own target and takes the
// recorded solutions when every answer agrees (cells of different Pythons
// never agree: the interpreter's version is itself an answer). A cell whose
// answers differ anywhere is solved afresh.
std::vector<CellResult> resolveAll(const context::Context& ctx,
                                   const std::vector<std::vector<pypkg::requirement::Requirement>>& adapted,
                                   const std::vector<requirementGroup>& groups,
                                   const std::vector<requirements::EnvironmentCell>& cells,
                                   const pyresolver::index::MetadataIndex& index) {
  std::vector<CellResult> results(groups.size() * cells.size());
  std::vector<std::shared_ptr<const pyresolver::resolver::Transcript>> transcripts(results.size());
  std::vector<std::size_t> reference(
      results.size());  // the cell each cell replays; itself when solved afresh
  std::map<std::pair<std::size_t, std::string>, std::size_t> first;
  std::vector<std::size_t> fresh;
  std::vector<std::size_t> replaying;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto key = std::pair(i / cells.size(), axisValue(cells[i % cells.size()], "python"));
    reference[i] = first.try_emplace(key, i).first->second;
    (reference[i] == i ? fresh : replaying).push_back(i);
  }
  const auto resolve = [&](std::size_t i, CellRun run) {
    const std::size_t group = i / cells.size();
    return runCell(ctx, adapted[group], cells[i % cells.size()], groups[group].variant, index, run);
  };
  util::ForEachConcurrently(fresh.size(), [&](std::size_t k) {
    if (!ctx.Err()) return;
    const std::size_t i = fresh[k];
    results[i] = *resolve(i, {.record = &transcripts[i]});
  });
  util::ForEachConcurrently(replaying.size(), [&](std::size_t k) {
    if (!ctx.Err()) return;
    const std::size_t i = replaying[k];
    std::optional<CellResult> replayed;
    if (const auto& transcript = transcripts[reference[i]])
      replayed = resolve(i, {.reference = transcript.get()});
    results[i] = replayed ? *std::move(replayed) : *resolve(i, {});
  });
  return results;
}

// Adds one resolved cell to the union.
void unite(UnionResult& result, CellResult outcome) {
  const CellResult& added = result.Cells.emplace_back(std::move(outcome));
  if (added.Err) return;
  const auto label = added.Label();
  for (const auto& [name, version] : added.Pinned) {
    result.Provenance[name].push_back(label);
    auto pinned = result.Pins.find(name);
    if (pinned != result.Pins.end() && pinned->second != version) {
      auto& versions = result.Conflicts[name];
      if (versions.empty()) versions.push_back(pinned->second);
      if (std::ranges::find(versions, version) == versions.end()) versions.push_back(version);
    }
    result.Pins[name] = version;
  }
}

}  // namespace

core::Result<UnionResult> ResolveOrGroups(const context::Context& ctx, const requirements::Requirements& reqs,
                                          const requirements::EnvironmentMatrix& matrix,
                                          const pyresolver::index::MetadataIndex& index) {
  const auto cells = requirements::Cells(matrix);
  if (cells.empty()) return core::fail("pyresolve: environment matrix has no cells to resolve against");
  const auto groups = expandOrGroups(reqs);
  std::vector<std::vector<pypkg::requirement::Requirement>> adapted;
  for (const auto& group : groups) {
    CORE_ASSIGN_OR_RETURN(auto lines, AdaptRequirements(group.reqs));
    adapted.push_back(std::move(lines));
  }
  std::vector<CellResult> resolved = resolveAll(ctx, adapted, groups, cells, index);
  CORE_TRY(ctx.Err());
  UnionResult result;
  result.Groups = static_cast<int>(groups.size());
  result.Cells.reserve(resolved.size());
  // In resolution order, as one cell after another would have united them.
  for (CellResult& outcome : resolved) unite(result, std::move(outcome));
  return result;
}

}  // namespace pyresolve
