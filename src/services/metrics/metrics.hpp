#pragma once

#include <cstdint>
#include <string_view>

// The server's metrics that this program records. Nothing serves them: the
// counters live in the process and only grow.
namespace metrics {

// Counts one ASH calculation of a package of `source` (a source id in
// decimal) that left out the unresolvable LinkingTo dependency `dep`, in the
// counter "kwy_graph_ash_unresolved_deps_total" ("Total ASH calculations that
// dropped an unresolvable LinkingTo dependency.", labels "source" and "dep"). A
// name outside the well-known LinkingTo targets counts under "other", which
// keeps the number of label values bounded. Safe from any thread.
void AshUnresolvedDep(std::string_view source, std::string_view dep);

// The counter's value for one pair of label values ("other" for the rest).
std::uint64_t AshUnresolvedDepsTotal(std::string_view source, std::string_view dep_label);

}  // namespace metrics
