// Or-groups into variants, and requirements into PEP 508 form.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <absl/strings/str_join.h>

#include "core/text.hpp"
#include "internal/orgroups.hpp"
#include "pyresolve/union.hpp"
#include "requirements/text.hpp"
#include "util/redact.hpp"

namespace pyresolve {

// Without "||" the text comes back whole and untrimmed. With it, ">=1.26 || <1.20" gives ">=1.26"
// and "<1.20", and "||" alone gives two empty pieces, which are then replaced by one empty text.
std::vector<std::string> splitOrSpecs(std::string_view specs) {
  if (specs.find("||") == std::string_view::npos) return {std::string(specs)};
  std::vector<std::string> alternatives;
  // `<=` lets the loop visit the piece after the last "||", even an empty one. Once the last piece
  // is read, `end` is the size, so `start` becomes size+2 and the loop stops.
  for (std::size_t start = 0; start <= specs.size();) {
    const auto end = std::min(specs.find("||", start), specs.size());
    if (auto alternative = requirements::trimmed(specs.substr(start, end - start)); !alternative.empty()) {
      alternatives.push_back(std::move(alternative));
    }
    start = end + 2;
  }
  if (alternatives.empty()) alternatives.emplace_back();
  return alternatives;
}

// With numpy ">=1.26 || <1.20", scipy "<1.12" and torch "a||b||c" there are three variants. In
// variant 2 numpy stays at "<1.20", and scipy is "<1.12" in every variant.
std::vector<requirementGroup> expandOrGroups(const requirements::Requirements& reqs) {
  // The map's order is the byte order of the names.
  std::vector<std::pair<const requirements::Requirement*, std::vector<std::string>>> alternatives;
  std::size_t variants = 1;
  for (const auto& [name, req] : reqs) {
    // A package with marked lines keeps every line, so it never splits.
    auto own = req.RootLines.empty() ? splitOrSpecs(req.Specs) : std::vector<std::string>{req.Specs};
    variants = std::max(variants, own.size());
    alternatives.emplace_back(&req, std::move(own));
  }
  std::vector<requirementGroup> groups;
  groups.reserve(variants);
  for (std::size_t k = 0; k < variants; ++k) {
    // Each variant starts as a full copy, so RootLines, Extras and everything else but Specs carry
    // over unchanged.
    requirementGroup group{.reqs = reqs, .variant = {}};
    std::vector<std::string> label;
    for (const auto& [req, own] : alternatives) {
      const std::string& chosen = own[std::min(k, own.size() - 1)];
      group.reqs[req->Name].Specs = chosen;
      // Only packages that have a choice are named, e.g. "numpy>=1.26,torcha". When no package has
      // one, the single variant's label is empty.
      if (own.size() > 1) label.push_back(req->Name + chosen);
    }
    group.variant = absl::StrJoin(label, ",");
    groups.push_back(std::move(group));
  }
  return groups;
}

// The labels are dropped, and each set keeps one variant's choice of specs.
std::vector<requirements::Requirements> ResolvableSets(const requirements::Requirements& reqs) {
  std::vector<requirements::Requirements> sets;
  for (auto& group : expandOrGroups(reqs)) sets.push_back(std::move(group.reqs));
  return sets;
}

namespace {

// name[extras]specs ; marker
core::Result<pypkg::requirement::Requirement> adaptLine(std::string_view name, std::string_view specs,
                                                        const std::vector<std::string>& extras,
                                                        const pypkg::marker::Marker& marker) {
  // For example, name "numpy", extras {"x","y"} and specs ">=1.26" become "numpy[x,y]>=1.26". Any
  // marker follows after " ; ".
  std::string text(name);
  if (!extras.empty()) text += "[" + absl::StrJoin(extras, ",") + "]";
  text += specs;
  if (!marker.IsEmpty()) text += " ; " + marker.String();
  auto parsed = pypkg::requirement::Parse(text);
  if (!parsed) {
    return core::fail(util::RedactedWrapf(parsed.error(), "pyresolve: requirement {}: {}", core::quote(text),
                                          parsed.error()));
  }
  return parsed;
}

}  // namespace

// A package with no root lines gives one requirement built from its own Specs and Extras, without
// a marker. Otherwise it gives one requirement for each root line, built from that line's specs,
// extras and marker, and the package-level Specs are not used. The first line that fails to parse
// ends the call with its error.
core::Result<std::vector<pypkg::requirement::Requirement>> AdaptRequirements(
    const requirements::Requirements& reqs) {
  std::vector<pypkg::requirement::Requirement> adapted;
  for (const auto& [name, req] : reqs) {
    if (req.RootLines.empty()) {
      CORE_ASSIGN_OR_RETURN(auto line, adaptLine(req.Name, req.Specs, req.Extras, {}));
      adapted.push_back(std::move(line));
      continue;
    }
    for (const auto& root : req.RootLines) {
      CORE_ASSIGN_OR_RETURN(auto line, adaptLine(req.Name, root.Specs, root.Extras, root.Marker));
      adapted.push_back(std::move(line));
    }
  }
  return adapted;
}

}  // namespace pyresolve
