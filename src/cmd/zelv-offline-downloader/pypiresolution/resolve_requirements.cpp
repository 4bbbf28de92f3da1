// The resolution step of `get pypi`: the union over every cell and variant, the
// probing of failed cells, and the outcome in words.
#include "cmd/zelv-offline-downloader/pypiresolution/resolve_requirements.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_join.h>
#include <fmt/format.h>

#include "internal/classify.hpp"
#include "pyresolve/union.hpp"
#include "util/redact.hpp"

namespace pypiresolution {
namespace {

using pyresolve::CellResult;
using pyresolve::UnionResult;
using pyresolver::index::MetadataIndex;

// At most this many passed-over releases are named one by one.
constexpr std::size_t kMaxUnusableLines = 20;

// Per package dropped by --allow-unresolved: "<label>: <reason>" per cell.
using DroppedMap = std::map<std::string, std::vector<std::string>>;

// Lines given once each, in the order first given.
class DistinctLines {
 public:
  void add(std::vector<std::string>& out, std::string line) {
    if (seen_.insert(line).second) out.push_back(std::move(line));
  }

 private:
  absl::flat_hash_set<std::string> seen_;
};

std::string firstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

struct Probe {
  CellResult entry;
  std::vector<std::pair<std::string, std::string>> reasons;  // package, why it fails alone
};

// Each requested package alone in the failed entry's cell; those that resolve
// alone are resolved together and replace the entry.
core::Result<Probe> probeCell(const context::Context& ctx, const requirements::Requirements& reqs,
                              const CellResult& failed, const MetadataIndex& index) {
  Probe probe{.entry = failed, .reasons = {}};
  requirements::Requirements survivors;
  for (const auto& [name, req] : reqs) {
    CORE_TRY(ctx.Err());
    auto adapted = pyresolve::AdaptRequirements({{name, req}});
    if (!adapted) {
      probe.reasons.emplace_back(name, firstLine(adapted.error().message()));
      continue;
    }
    auto alone = pyresolve::resolveCell(ctx, *adapted, failed.Cell, failed.Variant, index);
    if (alone.Err) {
      probe.reasons.emplace_back(name, firstLine(alone.Err->message()));
    } else {
      survivors.emplace(name, req);
    }
  }
  if (survivors.empty()) return probe;

  const auto label = failed.Label();
  auto adapted = pyresolve::AdaptRequirements(survivors);
  if (!adapted)
    return core::fail(core::wrapf(adapted.error(), "{}: probing survivors: {}", label, adapted.error()));
  auto joint = pyresolve::resolveCell(ctx, *adapted, failed.Cell, failed.Variant, index);
  if (joint.Err) {
    CORE_TRY(ctx.Err());
    std::vector<std::string> names;
    for (const auto& [name, req] : survivors) names.push_back(name);
    return core::fail(
        "{}: these requested packages conflict with each other and cannot be resolved together, even with "
        "--allow-unresolved: {}",
        label, absl::StrJoin(names, ", "));
  }
  probe.entry = std::move(joint);
  return probe;
}

core::Status probeFailedCells(const context::Context& ctx, UnionResult& result,
                              const requirements::Requirements& reqs,
                              const requirements::EnvironmentMatrix& matrix, const MetadataIndex& index,
                              DroppedMap& dropped) {
  const auto cells = requirements::Cells(matrix).size();
  if (cells == 0) return {};
  const auto sets = pyresolve::ResolvableSets(reqs);
  for (std::size_t i = 0; i < result.Cells.size(); ++i) {
    auto& entry = result.Cells[i];
    if (!entry.Err) continue;
    const auto label = entry.Label();
    CORE_ASSIGN_OR_RETURN(auto probe, probeCell(ctx, sets[i / cells], entry, index));
    entry = std::move(probe.entry);
    for (auto& [name, reason] : probe.reasons) dropped[name].push_back(fmt::format("{}: {}", label, reason));
  }
  return {};
}

void unusableWarnings(const UnionResult& result, std::vector<std::string>& warnings) {
  std::vector<std::string> texts;
  DistinctLines distinct;
  for (const auto& cell : result.Cells) {
    for (const auto& text : cell.Unusable) distinct.add(texts, text);
  }
  for (std::size_t i = 0; i < texts.size() && i < kMaxUnusableLines; ++i) {
    warnings.push_back("passed over during resolution: " + texts[i]);
  }
  if (texts.size() > kMaxUnusableLines) {
    warnings.push_back(
        fmt::format("{} more releases were passed over during resolution", texts.size() - kMaxUnusableLines));
  }
}

std::string requester(const pyresolver::resolver::Requester& by) {
  return by.Root ? "your requirements" : fmt::format("{} {}", by.Package, by.Version.String());
}

void missingExtrasWarnings(const UnionResult& result, std::vector<std::string>& warnings) {
  DistinctLines distinct;
  for (const auto& cell : result.Cells) {
    for (const auto& missing : cell.MissingExtras) {
      distinct.add(warnings,
                   fmt::format("{} {} does not provide extra '{}' (requested by {})", missing.Package,
                               missing.Version.String(), missing.Extra, requester(missing.RequestedBy)));
    }
  }
}

void droppedWarnings(const DroppedMap& dropped, std::vector<std::string>& warnings) {
  for (const auto& [name, reasons] : dropped) {
    warnings.push_back(
        fmt::format("{} could not be resolved for some target environments and was dropped there "
                    "(--allow-unresolved): {}",
                    name, absl::StrJoin(reasons, "; ")));
  }
}

void yankedPinWarnings(const UnionResult& result, std::vector<std::string>& warnings) {
  DistinctLines distinct;
  for (const auto& cell : result.Cells) {
    for (const auto& pin : cell.YankedPins) {
      const auto version = pin.Version.String();
      distinct.add(warnings, pin.RequestedBy.Root
                                 ? fmt::format("{}=={} is yanked but was kept because it is pinned exactly",
                                               pin.Package, version)
                                 : fmt::format("{} {} is yanked; kept because {} {} pins {}=={}", pin.Package,
                                               version, pin.RequestedBy.Package,
                                               pin.RequestedBy.Version.String(), pin.Package, version));
    }
  }
}

// Per requested package, its distinct specifier texts across the variants; 0
// for every package with fewer than two variants.
std::map<std::string, std::size_t> requestedAlternatives(const requirements::Requirements& reqs) {
  std::map<std::string, std::size_t> counts;
  const auto sets = pyresolve::ResolvableSets(reqs);
  if (sets.size() < 2) return counts;
  for (const auto& [name, req] : reqs) {
    std::set<std::string> specs;
    for (const auto& set : sets) specs.insert(set.at(name).Specs);
    counts[name] = specs.size();
  }
  return counts;
}

// "==1.26.4 || ==2.0.0"
std::string pinSpecs(const std::vector<std::string>& versions) {
  std::vector<std::string> pins;
  for (const auto& version : versions) pins.push_back("==" + version);
  return absl::StrJoin(pins, " || ");
}

core::Result<requirements::Requirements> resolve(const context::Context& ctx,
                                                 const requirements::Requirements& reqs,
                                                 const requirements::EnvironmentMatrix& matrix,
                                                 const MetadataIndex& index,
                                                 std::span<const std::string> no_wheel_tags,
                                                 bool allow_unresolved, std::vector<std::string>& warnings) {
  if (!pyresolver::index::WheelTagsComplete(index)) {
    warnings.emplace_back(
        "this snapshot predates wheel-tag data, so wheel compatibility was not used to narrow resolution: an "
        "--environment platform floor (a glibc or macOS version) has no effect against it");
  }
  if (!pyresolver::index::YanksCaptured(index)) {
    warnings.emplace_back("yank data not in this snapshot; yanked versions are not skipped");
  }
  const auto exempt = pyresolve::ExemptFromWheelTags(index, no_wheel_tags);

  auto applicable = dropMarkerExcluded(reqs, matrix);
  std::ranges::move(applicable.messages, std::back_inserter(warnings));
  const auto& requested = applicable.reqs;
  if (requested.empty()) return requirements::Requirements{};

  CORE_ASSIGN_OR_RETURN(auto result, pyresolve::ResolveOrGroups(ctx, requested, matrix, *exempt));
  DroppedMap dropped;
  if (allow_unresolved) CORE_TRY(probeFailedCells(ctx, result, requested, matrix, *exempt, dropped));

  std::size_t resolved = 0;
  for (const auto& cell : result.Cells) {
    if (cell.Err) {
      warnings.push_back(fmt::format("could not resolve for {}: {}", cell.Label(), *cell.Err));
    } else {
      ++resolved;
    }
  }
  unusableWarnings(result, warnings);
  missingExtrasWarnings(result, warnings);
  droppedWarnings(dropped, warnings);
  if (resolved < result.Cells.size()) {
    warnings.push_back(fmt::format(
        "resolved for {} of {} {}", resolved, result.Cells.size(),
        result.Groups == 1 ? "target environments" : "target environment and pin set combinations"));
  }
  if (resolved == 0) return core::fail(allCellsFailed(ctx, requested, *exempt, result.Cells));

  const auto all_pins = result.AllPins();
  yankedPinWarnings(result, warnings);

  std::vector<std::string> unpinned;
  for (const auto& [name, req] : requested) {
    if (!all_pins.contains(name)) unpinned.push_back(name);
  }
  if (!allow_unresolved && !unpinned.empty()) {
    return core::fail(
        "no environment in the matrix could resolve these requested packages, so no packages were "
        "downloaded: {}",
        absl::StrJoin(unpinned, ", "));
  }
  for (const auto& name : unpinned) {
    if (dropped.contains(name)) continue;  // told with its reasons above
    warnings.push_back(name +
                       " could not be resolved in any target environment and was dropped from the bundle "
                       "(--allow-unresolved)");
  }

  const auto alternatives = requestedAlternatives(requested);
  requirements::Requirements pins;
  for (const auto& [name, versions] : all_pins) {
    if (versions.size() > 1) {
      auto count = alternatives.find(name);
      const auto listed = absl::StrJoin(versions, ", ");
      warnings.push_back(
          count != alternatives.end() && count->second == versions.size()
              ? fmt::format("{} was requested at {} versions ({}); all of them will be downloaded", name,
                            versions.size(), listed)
              : fmt::format(
                    "{} resolved to different versions across the environment matrix ({}); all of them "
                    "will be downloaded",
                    name, listed));
    }
    pins.emplace(name, requirements::Requirement{.Name = name, .Specs = pinSpecs(versions)});
  }
  return pins;
}

}  // namespace

PyPIResolution resolvePyPIRequirements(const context::Context& ctx, const requirements::Requirements& reqs,
                                       const requirements::EnvironmentMatrix& matrix,
                                       const MetadataIndex& index, std::span<const std::string> no_wheel_tags,
                                       bool allow_unresolved) {
  PyPIResolution outcome{.pins = requirements::Requirements{}, .warnings = {}};
  outcome.pins = resolve(ctx, reqs, matrix, index, no_wheel_tags, allow_unresolved, outcome.warnings);
  // Resolver explanations quote requirement lines.
  for (auto& warning : outcome.warnings) warning = util::RedactURLCredentials(warning);
  return outcome;
}

MarkerExclusion dropMarkerExcluded(const requirements::Requirements& reqs,
                                   const requirements::EnvironmentMatrix& matrix) {
  auto applicable = pyresolve::DropNeverApplicable(reqs, matrix);
  MarkerExclusion exclusion{.reqs = std::move(applicable.Reqs), .messages = {}};
  for (const auto& name : applicable.Dropped) {
    exclusion.messages.push_back(name + " skipped: its marker matches none of the target environments");
  }
  return exclusion;
}

}  // namespace pypiresolution
