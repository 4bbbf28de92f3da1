#pragma once

#include <cstdint>
#include <string_view>

// The server's metrics that this program records. Nothing serves them: the
// counters live in the process and only grow.
namespace metrics {

// Name and help text of the counter that AshUnresolvedDep adds to; its labels
// are "source" and "dep".
inline constexpr std::string_view kAshUnresolvedDepsName = "kwy_graph_ash_unresolved_deps_total";
inline constexpr std::string_view kAshUnresolvedDepsHelp =
    "Total ASH calculations that dropped an unresolvable LinkingTo dependency.";

// Counts one ASH calculation of a package of `source` (a source id in decimal)
// that left out the unresolvable LinkingTo dependency `dep`. A name outside the
// well-known LinkingTo targets counts under "other", which keeps the number of
// label values bounded. Safe from any thread.
void AshUnresolvedDep(std::string_view source, std::string_view dep);

// The counter's value for one pair of label values ("other" for the rest).
std::uint64_t AshUnresolvedDepsTotal(std::string_view source, std::string_view dep_label);

}  // namespace metrics
