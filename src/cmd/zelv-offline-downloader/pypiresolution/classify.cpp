// Why every cell failed, told from what the checkpoint offers each requested package.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <absl/strings/str_join.h>
#include <fmt/format.h>

#include "internal/classify.hpp"
#include "python-packaging/extras/extras.hpp"
#include "requirements/filters.hpp"

namespace pypiresolution {

// Normalizes the name so that differently cased spellings find the same index entry, then narrows
// its versions to those the specs match and probes the newest of them for metadata.
requestedState classifyRequested(const context::Context& ctx, const pyresolver::index::MetadataIndex& index,
                                 std::string_view name, std::string_view specs) {
  const auto canonical = pypkg::extras::Normalize(name);
  auto versions = index.Versions(ctx, canonical);
  if (!versions) {
    // Only a not-found error means the package is absent; any other lookup error leaves its state
    // unknown.
    return core::is(versions.error(), pyresolver::index::ErrPackageNotFound()) ? requestedState::kMissing
                                                                               : requestedState::kUnprobed;
  }
  if (versions->empty()) return requestedState::kNoVersions;

  std::vector<pypkg::version::Version> candidates;
  for (auto& version : *versions) {
    auto matches = requirements::MatchPython(specs, version.String());
    // Specs that cannot be evaluated, such as "=>1", make the package unprobed rather than
    // unmatched.
    if (!matches) return requestedState::kUnprobed;
    if (*matches) candidates.push_back(std::move(version));
  }
  if (candidates.empty()) return requestedState::kNoMatch;

  // Sorted newest first, so the newest matching version that has metadata decides kUsable; the
  // stable sort keeps versions that compare equal in their index order.
  std::ranges::stable_sort(candidates, [](const auto& a, const auto& b) { return a.Compare(b) > 0; });
  const auto probed = std::min(candidates.size(), kMaxProbedCandidates);
  for (std::size_t i = 0; i < probed; ++i) {
    auto meta = index.Metadata(ctx, canonical, candidates[i]);
    if (meta) return requestedState::kUsable;
    // An error other than missing metadata ends probing as unprobed; missing metadata moves on to
    // the next older version.
    if (!core::is(meta.error(), pyresolver::index::ErrMetadataUnavailable()))
      return requestedState::kUnprobed;
  }
  // Versions beyond the probed ones might still have metadata.
  return candidates.size() <= kMaxProbedCandidates ? requestedState::kNoMetadata : requestedState::kUnprobed;
}

namespace {

// Returns false for an empty list, so zero cells never count as an environment failure.
bool allCellsFailedOnTarget(const std::vector<pyresolve::CellResult>& cells) {
  return !cells.empty() && std::ranges::all_of(cells, [](const pyresolve::CellResult& cell) {
    return cell.Err && core::is(*cell.Err, pyresolve::ErrInvalidTargetEnvironment());
  });
}

// The states that name their packages, in the order the message lists them.
constexpr std::array<std::pair<requestedState, std::string_view>, 4> kClauses = {{
    {requestedState::kMissing, "not in the checkpoint"},
    {requestedState::kNoVersions, "in the checkpoint with no resolvable versions"},
    {requestedState::kNoMatch, "no version in the checkpoint satisfies the request"},
    {requestedState::kNoMetadata,
     "in the checkpoint at the requested version, but with no captured dependency metadata, so not a "
     "resolution "
     "candidate"},
}};

}  // namespace

core::Error allCellsFailed(const context::Context& ctx, const requirements::Requirements& reqs,
                           const pyresolver::index::MetadataIndex& index,
                           const std::vector<pyresolve::CellResult>& cells) {
  // The base message always starts the result; each clause below is appended to it after "; ".
  std::string message =
      "resolution failed for every environment in the matrix, so no packages were downloaded; this run wrote "
      "only the distributions list, the manifest version and the checkpoint index to the destination, and "
      "left any snapshot file and requirements copy of an earlier run as they were";
  // When no environment could be built, nothing is probed and no package is named.
  if (allCellsFailedOnTarget(cells)) {
    message +=
        "; no environment in the matrix could be built, so no package was looked up -- check the "
        "--environment "
        "values, which must name both a python and a platform axis; see the per-environment messages above";
    return core::Error(std::move(message));
  }

  // Descriptions are grouped by state in a map; the clause order comes from kClauses, and within a
  // clause the packages keep the order in which the requirements iterate.
  std::map<requestedState, std::vector<std::string>> described;
  for (const auto& [name, req] : reqs) {
    // A package with specs is described with a space before them, such as "numpy >=9".
    auto description = req.Specs.empty() ? name : name + " " + req.Specs;
    described[classifyRequested(ctx, index, name, req.Specs)].push_back(std::move(description));
  }
  bool named = false;
  // Usable packages match no clause and are never named.
  for (const auto& [state, clause] : kClauses) {
    if (auto it = described.find(state); it != described.end()) {
      message += fmt::format("; {}: {}", clause, absl::StrJoin(it->second, ", "));
      named = true;
    }
  }
  // Unprobed packages are listed only when no other state named a package. When there is neither,
  // which includes an empty requirements list, every package was usable on its own and a conflict
  // is reported.
  if (!named) {
    if (auto unprobed = described.find(requestedState::kUnprobed); unprobed != described.end()) {
      message += fmt::format(
          "; the checkpoint could not be probed for these packages, so the cause is not established: {} -- "
          "see the "
          "per-environment messages above",
          absl::StrJoin(unprobed->second, ", "));
    } else {
      message +=
          "; every requested package has a usable version on its own, so the cause is a conflict between the "
          "requirements or with a transitive dependency -- see the per-environment messages above";
    }
  }
  return core::Error(std::move(message));
}

}  // namespace pypiresolution
