#include "internal/revdeps.hpp"

namespace graph::internal {

void ForEachRevDepCandidate(const SourceGraph& dependers, const PackageTree& tree,
                            const SourceGraph& dependencies,
                            const std::function<void(PackageId, std::uint16_t, PackageId)>& record) {
  // since[i]: the snapshot of the newest non-empty entry older than entry i.
  std::vector<Snapshot> since(tree.size());
  Snapshot previous;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    since[i] = previous;
    const PackageMeta* meta = dependers.Meta(tree[i].Id);
    if (meta != nullptr && !meta->Empty) previous = tree[i].Snapshot;
  }

  Snapshot until;  // the snapshot of the entry walked just before (the next newer); 0 for the newest
  for (std::size_t i = tree.size(); i-- > 0; until = tree[i].Snapshot) {
    const PackageMeta* node = dependers.Meta(tree[i].Id);
    if (node == nullptr || node->Empty) continue;
    // Read each dependency's tree from the newest entry before `until`
    // (unsigned, so 0 wraps to the very newest).
    const Snapshot before(until.value() - 1);
    auto recordBuild = [&](PackageId depender, const PackageMeta& build) {
      for (const depKind& kind : depKinds) {
        for (const RDependency& dependency : build.Deps(kind.field)) {
          const PackageTree* versions = dependencies.Tree(dependency.Name);
          if (versions == nullptr) continue;
          const SnapshotPackage* start = EntryAt(*versions, before);
          if (start == nullptr) continue;
          for (auto at = start;; --at) {
            const PackageMeta* version = dependencies.Meta(at->Id);
            if (version != nullptr && !version->Empty) {
              for (const PackageId alternate : version->Alternates) record(alternate, kind.forward, depender);
              record(at->Id, kind.forward, depender);
              if (at->Snapshot <= since[i]) break;
            }
            if (at == versions->data()) break;
          }
        }
      }
    };
    recordBuild(tree[i].Id, *node);
    for (const PackageId alternate : node->Alternates) {
      if (const PackageMeta* build = dependers.Meta(alternate)) recordBuild(alternate, *build);
    }
  }
}

}  // namespace graph::internal
