/*
 * Implements lookups on a built source graph and the builder that fills it. The builder appends
 * nodes (id = position + 1) and records tree and archive entries with a shared running sequence
 * number. It keeps every text in the graph's own storage. Finish pools the alternate lists, turns
 * each name's entries into a snapshot-sorted tree keeping the last entry per snapshot, and runs
 * workers that gather reverse-dependency candidates before filing them by dependency id. Lookups
 * give null or 0 for unknown ids, names and snapshots.
 */
#include "graph/source_graph.hpp"

#include <algorithm>
#include <thread>

#include "core/text.hpp"
#include "graph/parallel.hpp"
#include "internal/revdeps.hpp"
#include "internal/storage.hpp"
#include "slog/logger.hpp"
#include "store/storetypes/licenses/licenses.hpp"

namespace graph {

// A positive thread count is used as given; otherwise the processor count, at least 1 because
// hardware_concurrency may report 0. The result is capped by items but never drops below 1, so 8
// threads over 3 trees gives 3 workers and over 0 trees gives 1.
std::size_t WorkerCount(int threads, std::size_t items) {
  const std::size_t wanted =
      threads > 0 ? static_cast<std::size_t>(threads) : std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(wanted, items));
}

SourceGraph::SourceGraph() : storage_(std::make_unique<internal::Storage>()) {}
SourceGraph::~SourceGraph() = default;

const PackageMeta* SourceGraph::Meta(PackageId id) const {
  // Ids start at 1, so id 3 reads metas_[2], and both 0 and any id past the node count give null.
  return id == 0 || id > metas_.size() ? nullptr : &metas_[id - 1];
}

dbExtra SourceGraph::DbExtra(PackageId id) const {
  // Columns set through SetDbExtra win. Without them, only a source loaded without a SHA-256 text
  // (kind 0) gets zero columns plus the node's system requirements; any other source gets an
  // all-zero value.
  if (const auto found = db_meta_.find(id); found != db_meta_.end()) return found->second;
  const PackageMeta* meta = Meta(id);
  if (revision_.kind != 0 || meta == nullptr) return {};
  return {.SysReqs = std::string(meta->SysReqs)};
}

const archivedDetail* SourceGraph::ArchivedDetail(std::string_view name, std::string_view version) const {
  const auto found = archived_details_.find(std::pair{std::string(name), std::string(version)});
  return found == archived_details_.end() ? nullptr : &found->second;
}

const PackageTree* SourceGraph::Tree(std::string_view name) const {
  const auto found = packages_.find(name);
  return found == packages_.end() ? nullptr : &found->second;
}

std::optional<std::uint8_t> SourceGraph::BiocRepoID(std::string_view repo) const {
  const auto found = std::ranges::find(bioc_repo_names_, repo);
  if (found == bioc_repo_names_.end()) return std::nullopt;
  // Positions are 1-based so that 0 can stand for no repository, which BiocRepo returns for an
  // empty name.
  return static_cast<std::uint8_t>(found - bioc_repo_names_.begin() + 1);
}

PackageId SourceGraph::currentPackageIdAt(std::string_view name, Snapshot at) const {
  const PackageTree* tree = Tree(name);
  if (tree == nullptr) return 0;
  const SnapshotPackage* entry = EntryAt(*tree, at);
  if (entry == nullptr) return 0;
  const PackageMeta* meta = Meta(entry->Id);
  // An entry whose node is empty counts as no package at that snapshot.
  return meta == nullptr || meta->Empty ? 0 : entry->Id;
}

std::pair<std::span<const ArchivedPkgFile>, Snapshot> SourceGraph::archivedFilesAt(std::string_view name,
                                                                                    Snapshot at) const {
  const auto found = archived_.find(name);
  if (found == archived_.end()) return {};
  const ArchivedNode* node = EntryAt(found->second, at);
  if (node == nullptr) return {};
  return {node->Files, node->Snapshot};
}

std::span<const RevDep> SourceGraph::RevDeps(PackageId id) const {
  return rev_deps_.Of(id);
}

SourceGraphBuilder::SourceGraphBuilder(std::uint64_t source_id) : graph_(new SourceGraph()) {
  graph_->source_id_ = source_id;
}

SourceGraphBuilder::~SourceGraphBuilder() = default;

std::string_view SourceGraphBuilder::Intern(std::string_view text) {
  internal::Storage& storage = *graph_->storage_;
  // Looking the text up first lets equal texts share one stored copy.
  const auto found = storage.interned.find(text);
  if (found != storage.interned.end()) return *found;
  const std::string_view stored = storage.texts.Store(text);
  storage.interned.insert(stored);
  return stored;
}

std::string_view SourceGraphBuilder::Copy(std::string_view text) { return graph_->storage_->texts.Store(text); }

std::span<const RDependency> SourceGraphBuilder::Dependencies(std::string_view field,
                                                              std::vector<RDependency>&& parsed) {
  // An empty parse is returned as an empty span and never stored. The first list stored for a
  // field text is reused, and later parses of the same text are dropped.
  if (parsed.empty()) return {};
  auto& lists = graph_->storage_->dependency_lists;
  const auto found = lists.find(field);
  if (found != lists.end()) return found->second;
  return lists.emplace(Copy(field), std::move(parsed)).first->second;
}

const description::Package* SourceGraphBuilder::Requirement(std::string_view text,
                                                            std::optional<description::Package>&& parsed) {
  // A missing parse gives null and is not cached. For a text already present, the earlier parse is
  // kept and the new one is discarded.
  if (!parsed) return nullptr;
  auto& requirements = graph_->storage_->requirements;
  auto found = requirements.find(text);
  if (found == requirements.end()) found = requirements.emplace(Copy(text), std::move(parsed)).first;
  return found->second ? &*found->second : nullptr;
}

std::span<const std::string> SourceGraphBuilder::LicenseTypes(std::string_view license) {
  auto& cache = graph_->storage_->licence_types;
  auto found = cache.find(license);
  if (found == cache.end()) {
    // StandardizeLicenseR runs only the first time a licence text is seen. The key is copied into
    // storage so that it outlives the caller's text.
    found = cache.emplace(Copy(license), licenses::StandardizeLicenseR(license)).first;
  }
  return found->second;
}

core::Result<std::uint8_t> SourceGraphBuilder::BiocRepo(std::string_view name) {
  // The empty name maps to 0 without using an id, and a known name keeps its id. A new name gets
  // the new list size, so the first is 1 and the 255th is 255, while a 256th fails because it
  // would not fit in 8 bits.
  if (name.empty()) return 0;
  if (const auto id = graph_->BiocRepoID(name)) return *id;
  std::vector<std::string>& names = graph_->bioc_repo_names_;
  if (names.size() == 255) {
    return core::fail("graph: source {} names more than 255 Bioconductor repositories; {} does not fit",
                      graph_->source_id_, core::quote(name));
  }
  names.emplace_back(name);
  return static_cast<std::uint8_t>(names.size());
}

void SourceGraphBuilder::SetDbExtra(PackageId id, dbExtra extra) { graph_->db_meta_[id] = std::move(extra); }

void SourceGraphBuilder::SetArchivedDetail(std::string_view name, std::string_view version, archivedDetail detail) {
  graph_->archived_details_[{std::string(name), std::string(version)}] = std::move(detail);
}

void SourceGraphBuilder::SetDerived(std::shared_ptr<DerivedSourceData> derived) {
  graph_->derived_ = std::move(derived);
}

void SourceGraphBuilder::SetBiocVersion(std::string_view version) {
  // Once a version is set, later ones are ignored even if they differ.
  if (graph_->bioc_version_.empty()) graph_->bioc_version_ = version;
}

void SourceGraphBuilder::Reserve(std::size_t nodes) { graph_->metas_.reserve(nodes); }

PackageId SourceGraphBuilder::AddNode(const PackageMeta& meta) {
  graph_->metas_.push_back(meta);
  // The new size is the id, so the first node is 1 and each id indexes metas_ at id - 1.
  return static_cast<PackageId>(graph_->metas_.size());
}

void SourceGraphBuilder::AddAlternate(PackageId primary, PackageId alternate) {
  // The alternate node records its primary. alternates_ grows on demand up to the primary's index,
  // so adding an alternate to primary 5 when there are two lists makes the list five long.
  graph_->metas_[alternate - 1].PrimaryId = primary;
  if (alternates_.size() < primary) alternates_.resize(primary);
  alternates_[primary - 1].push_back(alternate);
}

void SourceGraphBuilder::AddName(std::string_view name) {
  const std::string_view stored = Intern(name);
  entries_.try_emplace(stored);
}

void SourceGraphBuilder::SetEntry(std::string_view name, Snapshot at, PackageId id) {
  // The sequence number, shared with archive entries, lets ordered keep the later of two entries
  // at one snapshot.
  entries_[Intern(name)].push_back({{at, id}, sequence_++});
}

void SourceGraphBuilder::SetArchived(std::string_view name, Snapshot at, std::vector<ArchivedPkgFile> files) {
  // The files move into the graph's storage before the archive entry is made from the stored list.
  const auto& stored = graph_->storage_->archived_lists.emplace_back(std::move(files));
  archived_[Intern(name)].push_back({{at, stored}, sequence_++});
}

namespace {

// Sorts entries by snapshot; of several at one snapshot the one entered last stays.
template <class Entry>
std::vector<Entry> ordered(std::string_view name, std::vector<std::pair<Entry, std::uint64_t>>& entered) {
  // Ties at one snapshot are broken by sequence, so the last one entered sorts last and the loop
  // below overwrites the earlier ones with it. For example, (5, a, #1) and (5, b, #2) leave only
  // (5, b).
  std::ranges::sort(entered, [](const auto& a, const auto& b) {
    return a.first.Snapshot != b.first.Snapshot ? a.first.Snapshot < b.first.Snapshot : a.second < b.second;
  });
  std::vector<Entry> tree;
  tree.reserve(entered.size());
  for (const auto& [entry, sequence] : entered) {
    if (!tree.empty() && tree.back().Snapshot == entry.Snapshot) {
      slog::Default().Debug("graph: a later record replaces an earlier one at the same snapshot", "package",
                            name, "snapshot", entry.Snapshot.RawString());
      tree.back() = entry;
    } else {
      tree.push_back(entry);
    }
  }
  return tree;
}

}  // namespace

std::shared_ptr<const SourceGraph> SourceGraphBuilder::Finish(std::string version, LoadedRevision revision,
                                                               int threads) {
  SourceGraph& graph = *graph_;
  graph.version_ = std::move(version);
  graph.revision_ = std::move(revision);

  std::vector<PackageId>& pool = graph.storage_->alternates;
  std::size_t total = 0;
  for (const auto& list : alternates_) total += list.size();
  // The pool is reserved at the total size before any insert, so it never reallocates, and the
  // spans taken from it stay valid as later lists are appended.
  pool.reserve(total);
  for (std::size_t i = 0; i < alternates_.size(); ++i) {
    if (alternates_[i].empty()) continue;
    const std::size_t start = pool.size();
    pool.insert(pool.end(), alternates_[i].begin(), alternates_[i].end());
    // metas_[i] is the node with id i + 1, the primary that owns this list.
    graph.metas_[i].Alternates = std::span<const PackageId>(pool).subspan(start, alternates_[i].size());
  }

  graph.packages_.reserve(entries_.size());
  // A name added through AddName with no entries gets an empty tree here.
  for (auto& [name, entered] : entries_) graph.packages_.emplace(name, ordered(name, entered));
  for (auto& [name, entered] : archived_) graph.archived_.emplace(name, ordered(name, entered));

  // Reverse dependencies within the source: each worker records the trees
  // w, w + W, ... into a list of its own; the lists are filed in worker order.
  std::vector<const PackageTree*> trees;
  trees.reserve(graph.packages_.size());
  for (const auto& [name, tree] : graph.packages_) trees.push_back(&tree);
  const std::size_t workers = WorkerCount(threads, trees.size());
  // Each worker appends only to its own list, so the workers share no written state. This graph is
  // passed both as the dependers and as the dependencies.
  std::vector<std::vector<std::pair<PackageId, RevDep>>> found(workers);
  RunWorkers(workers, [&](std::size_t w) {
    for (std::size_t t = w; t < trees.size(); t += workers) {
      internal::ForEachRevDepCandidate(graph, *trees[t], graph,
                                       [&](PackageId dependency, std::uint16_t kind, PackageId depender) {
                                         found[w].push_back({dependency, {kind, depender}});
                                       });
    }
  });
  // The mapping returns every pair unchanged, so no candidate found by any worker is dropped.
  graph.rev_deps_ = IdLists<RevDep>(graph.metas_.size(), found, [](const std::pair<PackageId, RevDep>& entry) {
    return std::optional(entry);
  });
  // Moving graph_ out leaves the builder holding null, so the builder must not be used after
  // Finish.
  return std::shared_ptr<const SourceGraph>(std::move(graph_));
}

}  // namespace graph
