#include "cmd/zelv-offline-downloader/reqspec/r_selection.hpp"

#include <absl/strings/match.h>

#include "cmd/zelv-offline-downloader/reqspec/since.hpp"

namespace reqspec {
namespace {

// The dependency types of one requested package. Its own names only add kinds
// to the file-wide set; "none" alone removes them all.
selector::DepTypes resolveDepTypes(const std::optional<selector::DepTypes>& include,
                                   const requirements::Requirement& req) {
  const selector::DepTypes base = include.value_or(selector::defaultDepTypes());
  if (req.Extras.empty()) {
    return base;
  }
  if (absl::EqualsIgnoreCase(req.Extras.front(), "none")) {
    return {};
  }
  const selector::DepTypes own = selector::extrasToDepTypes(req.Extras);
  return {
      .Depends = base.Depends || own.Depends,
      .Imports = base.Imports || own.Imports,
      .LinkingTo = base.LinkingTo || own.LinkingTo,
      .Suggests = base.Suggests || own.Suggests,
  };
}

// A window when there is a start date, else the whole history.
void resolveVersionSelection(selector::SelectionSpec& spec, std::optional<timetext::Time> since) {
  if (since) {
    spec.VersionMode = selector::VersionMode::VersionWindow;
    spec.Since = *since;
  } else {
    spec.VersionMode = selector::VersionMode::VersionAllHistory;
  }
}

}  // namespace

selector::SelectionSpec BuildSpec(const ParsedRequirements& parsed, selector::RepoKind kind,
                                  std::optional<timetext::Time> flag_since) {
  selector::SelectionSpec spec{.RepoKind = kind};
  spec.Requested.reserve(parsed.Reqs.size());
  for (const auto& [name, req] : parsed.Reqs) {
    spec.Requested.push_back({.Name = name, .DepTypes = resolveDepTypes(parsed.Include, req)});
  }
  resolveVersionSelection(spec, ResolveSince(flag_since, parsed.Since));
  return spec;
}

}  // namespace reqspec
