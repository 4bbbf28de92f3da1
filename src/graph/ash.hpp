#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "graph/model.hpp"
#include "graph/repo_graph.hpp"
#include "util/plain_version.hpp"

namespace graph {

// The ASH of a package: SHA-256, in lower-case hexadecimal, over the distinct
// source hashes of the package and its LinkingTo closure, sorted byte-wise and
// written one after the other without separators.
std::string AshV2(std::string_view own_hash, const std::map<PackageLink, PackageMeta>& closure);

// Reports the LinkingTo dependencies (base packages left out) that one ASH
// calculation could not resolve: each distinct name is counted every time, and
// a warning is logged once per process for each source, package and set of names.
void reportUnresolvedAshDeps(std::uint64_t source_id, std::string_view package,
                             std::vector<std::string_view> unresolved, Pins pins, const util::Version& r_version);

}  // namespace graph
