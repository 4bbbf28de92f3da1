#pragma once

#include <optional>

#include "cmd/zelv-offline-downloader/reqspec/parsed_requirements.hpp"
#include "cmd/zelv-offline-downloader/selector/selection_spec.hpp"
#include "timetext/timetext.hpp"

namespace reqspec {

// The selector's request for the parsed packages, in name order: each follows
// the file-wide dependency types (the --include directive, else the default)
// plus those written on its own line, or none at all for "[none]". With a
// --since date (the flag's over the directive's) the versions of that window
// are asked for, else every version in each history. No binary cells are set.
selector::SelectionSpec BuildSpec(const ParsedRequirements& parsed, selector::RepoKind kind,
                                  std::optional<timetext::Time> flag_since);

}  // namespace reqspec
