// Every served build of a package at or before a pin whose version meets a
// constraint, as one package record.
#include <fmt/format.h>

#include "graph/control.hpp"
#include "graph/repo_graph.hpp"
#include "internal/pins.hpp"
#include "python-packaging/version/specifiers.hpp"
#include "rsf/types/sanitize.hpp"
#include "slog/logger.hpp"
#include "util/version/checks.hpp"

namespace graph {

namespace {

// The first pin with an entry for the name at or before its snapshot.
const SourceSnapshot* versionConstraintOwner(std::string_view name, Pins pins) {
  // Pins are tried in list order; one without a source, or whose curated resolution does not allow
  // the name, is skipped even when its tree has the name.
  for (const SourceSnapshot& pin : pins) {
    if (pin.Source == nullptr || !isAllowed(pin.Curated.get(), name)) continue;
    const PackageTree* tree = pin.Source->Tree(name);
    if (tree != nullptr && EntryAt(*tree, pin.Snapshot) != nullptr) return &pin;
  }
  return nullptr;
}

// Copies the build's fields into a checkpoint snippet, its checksum as Sha256SumOriginal, and lets
// writePackageBody fill the field set from the same build.
rsftypes::CheckpointPackageSnippet fileOf(const PackageMeta& build) {
  rsftypes::CheckpointPackageSnippet file;
  file.Name = build.Name;
  file.Version = build.Version;
  file.Path = build.Path;
  file.RDep = build.RDep;
  file.Summary = build.Summary;
  file.DbId = build.DbId;
  file.Sha256SumOriginal = build.SHA256Hash;
  writePackageBody(file.FieldSetData, build);
  return file;
}

}  // namespace

core::Result<std::optional<storetypes::RPackageRecord>> RepoGraphR::PackageVersionsMatchingConstraint(
    Pins pins, std::string_view name, std::string_view constraint) const {
  const SourceSnapshot* owner = versionConstraintOwner(name, pins);
  if (owner == nullptr) return std::nullopt;
  const SourceGraph& owning = *owner->Source;
  auto specifiers = pypkg::version::NewRSpecifiers(constraint, rsftypes::SanitizeCranVersion);
  // A constraint that does not parse is only logged; the record is still built and returned
  // without files.
  if (!specifiers) {
    slog::Default().Error("graph PackageVersionsMatchingConstraint error parsing version constraint", "error",
                          specifiers.error().message());
  }
  // Neither the tree nor first can be null here: the owner was chosen only after both were found
  // at its snapshot.
  const PackageTree& tree = *owning.Tree(name);
  const SnapshotPackage* first = EntryAt(tree, owner->Snapshot);
  storetypes::RPackageRecord record;
  record.Name = name;
  record.SourceId = owning.SourceId();
  record.JsonPath = fmt::format("{}_{}.json", name, first->Snapshot.RawString());
  const ListingExtra extra = internal::listingExtra(owning, first->Id, owning.Meta(first->Id));
  record.BiocRepo = extra.BiocRepo;
  record.BiocVersion = extra.BiocVersion;
  if (!specifiers) return record;
  // From the entry at the pin towards older ones.
  for (const SnapshotPackage* entry = first;; --entry) {
    const graph::PackageMeta* meta = owning.Meta(entry->Id);
    if (meta != nullptr && !meta->Empty) {
      for (const graph::PackageMeta& build : ServedMetas(util::Version(), owning.SourceId(), entry->Id)) {
        // The unset R version asks for every non-empty build; each build's version is sanitised as
        // the constraint was before the check.
        if (util::version::RCheckWithSpecifier(*specifiers, rsftypes::SanitizeCranVersion(build.Version))) {
          record.Files.push_back(fileOf(build));
        }
      }
    }
    if (entry == tree.data()) break;
  }
  return record;
}

}  // namespace graph
