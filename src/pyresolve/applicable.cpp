// Requested packages that no target cell needs.
#include <algorithm>
#include <vector>

#include "pyresolve/target.hpp"
#include "pyresolve/union.hpp"

namespace pyresolve {
namespace {

// The marker environment of every cell that builds.
std::vector<pypkg::marker::Environment> cellEnvironments(
    const std::vector<requirements::EnvironmentCell>& cells) {
  std::vector<pypkg::marker::Environment> environments;
  for (const auto& cell : cells) {
    auto python = cell.find("python");
    auto platform = cell.find("platform");
    auto target = BuildTarget(python == cell.end() ? "" : python->second,
                              platform == cell.end() ? "" : platform->second);
    if (target) environments.push_back(std::move(target->Environment));
  }
  return environments;
}

// Whether some line of the package applies in some environment; a line without
// a marker always does, and so does every line when there is no environment.
bool applicableLines(const requirements::Requirement& req,
                     const std::vector<pypkg::marker::Environment>& environments) {
  if (req.RootLines.empty() || environments.empty()) return true;
  return std::ranges::any_of(req.RootLines, [&](const requirements::RootLine& line) {
    return line.Marker.IsEmpty() || std::ranges::any_of(environments, [&](const auto& env) {
             return line.Marker.EvaluateUndecidable(env, {}).result;
           });
  });
}

std::vector<std::string> dropNeverApplicableNames(
    const requirements::Requirements& reqs, const std::vector<pypkg::marker::Environment>& environments) {
  std::vector<std::string> dropped;
  for (const auto& [name, req] : reqs) {
    if (!applicableLines(req, environments)) dropped.push_back(name);
  }
  return dropped;
}

}  // namespace

Applicable DropNeverApplicable(const requirements::Requirements& reqs,
                               const requirements::EnvironmentMatrix& matrix) {
  const auto cells = requirements::Cells(matrix);
  const auto environments = cellEnvironments(cells);
  // A cell that cannot be built might need anything: keep it all.
  if (environments.size() < cells.size()) return {.Reqs = reqs, .Dropped = {}};
  Applicable result{.Reqs = reqs, .Dropped = dropNeverApplicableNames(reqs, environments)};
  for (const auto& name : result.Dropped) result.Reqs.erase(name);
  return result;
}

}  // namespace pyresolve
