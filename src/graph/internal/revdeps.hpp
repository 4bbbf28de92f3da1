#pragma once

#include <cstdint>
#include <functional>

#include "graph/model.hpp"
#include "graph/source_graph.hpp"

namespace graph::internal {

// Calls record(dependency id, kind's forward bit, depender id) for every
// version of a dependency (in `dependencies`) that a version of the depending
// name (its tree in `dependers`) may have resolved to during its life, and
// during the life of its previous version: walking the depender's tree from
// its newest entry, each dependency tree is read downward from just before the
// depender's next entry until the first version at or before the depender's
// previous non-empty entry. Empty nodes record nothing and are not recorded.
void ForEachRevDepCandidate(const SourceGraph& dependers, const PackageTree& tree,
                            const SourceGraph& dependencies,
                            const std::function<void(PackageId, std::uint16_t, PackageId)>& record);

}  // namespace graph::internal
