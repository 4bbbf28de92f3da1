// Loading a snapshot file into a source graph: the records are decoded on all
// processors, their field sets parsed on all processors, and the nodes then
// numbered on the loading thread in the order the stream delivered them.
#include <algorithm>
#include <thread>

#include <absl/container/flat_hash_set.h>

#include "description/description.hpp"
#include "graph/dependency.hpp"
#include "graph/source_graph.hpp"
#include "rsfgraph/rsfgraph.hpp"

namespace rsfgraph {

namespace {

struct Record {
  rsf::RPackageView pkg;
  graph::Snapshot snapshot;
};

// What one file's field set says, parsed off the loading thread. The texts are
// views of `fields` or of the reader's file.
struct FileMeta {
  description::ParsedFieldSet fields;
  std::vector<graph::RDependency> depends, imports, suggests, linkingTo, enhances;
  std::string_view rDepText;  // the text the R requirement was parsed from
  std::optional<description::Package> rDepVersion;
};

std::vector<FileMeta> parseRecordFiles(const rsf::RPackageView& record) {
  std::vector<FileMeta> metas(record.Files.size());
  for (std::size_t i = 0; i < record.Files.size(); ++i) {
    const rsf::FileView& file = record.Files[i];
    FileMeta& meta = metas[i];
    meta.fields = description::ParseDepsWithSystemReqs(file.FieldSetData);
    graph::ParsedDependencies depends = graph::Dependencies(meta.fields.Depends(), true);
    meta.depends = std::move(depends.entries);
    meta.imports = graph::Dependencies(meta.fields.Imports(), false).entries;
    meta.suggests = graph::Dependencies(meta.fields.Suggests(), false).entries;
    meta.linkingTo = graph::Dependencies(meta.fields.LinkingTo(), false).entries;
    meta.enhances = graph::Dependencies(meta.fields.Enhances(), false).entries;
    // The raw R piece is a view of the Depends field: find it there again, so
    // that it stays valid with `fields`.
    const std::string_view r_text =
        depends.r_text.empty()
            ? std::string_view()
            : meta.fields.Depends().substr(meta.fields.Depends().find(depends.r_text), depends.r_text.size());
    meta.rDepText = file.RDep.empty() ? r_text : file.RDep;
    meta.rDepVersion = graph::RDep(file.RDep, r_text);
  }
  return metas;
}

// Numbers the nodes and files them into the source's trees.
class Loader {
 public:
  explicit Loader(std::uint64_t source_id) : builder_(source_id) {}

  core::Status Add(const Record& record, std::vector<FileMeta>& files, bool has_archived) {
    const rsf::RPackageView& pkg = record.pkg;
    CORE_ASSIGN_OR_RETURN(const std::uint8_t repo, builder_.BiocRepo(pkg.BiocRepo));
    if (!pkg.BiocVersion.empty()) builder_.SetBiocVersion(pkg.BiocVersion);
    builder_.AddName(pkg.Name);
    if (has_archived) {
      std::vector<graph::ArchivedPkgFile> archived;
      archived.reserve(pkg.ArchivedVersionsRSF.size());
      for (const rsf::ArchivedView& file : pkg.ArchivedVersionsRSF) {
        archived.push_back({file.Size, file.MTime, builder_.Intern(file.Version)});
      }
      builder_.SetArchived(pkg.Name, record.snapshot, std::move(archived));
    }
    const std::uint64_t source_id = pkg.SourceId;
    if (pkg.Files.empty()) {
      const graph::PackageId id = builder_.AddNode({.SourceId = source_id,
                                                    .Name = builder_.Intern(pkg.Name),
                                                    .BiocRepoID = repo,
                                                    .Empty = true,
                                                    .Deleted = pkg.Deleted});
      builder_.SetEntry(pkg.Name, record.snapshot, id);
      return {};
    }
    graph::PackageId primary = 0;
    for (std::size_t i = 0; i < pkg.Files.size(); ++i) {
      const graph::PackageId id = builder_.AddNode(node(pkg, pkg.Files[i], files[i], repo));
      if (i == 0) {
        primary = id;
        builder_.SetEntry(pkg.Name, record.snapshot, id);
      } else {
        builder_.AddAlternate(primary, id);
      }
    }
    return {};
  }

  std::shared_ptr<const graph::SourceGraph> Finish(std::string version, graph::LoadedRevision revision,
                                                   int threads) {
    return builder_.Finish(std::move(version), std::move(revision), threads);
  }

 private:
  graph::PackageMeta node(const rsf::RPackageView& pkg, const rsf::FileView& file, FileMeta& meta,
                          std::uint8_t repo) {
    const description::ParsedFieldSet& fields = meta.fields;
    return {.SourceId = pkg.SourceId,
            .Name = builder_.Intern(pkg.Name),
            .Version = builder_.Intern(file.Version),
            .Path = builder_.Copy(file.Path),
            .SysReqs = builder_.Intern(fields.SystemReqs()),
            .RDep = builder_.Intern(file.RDep),
            .SHA256Hash = builder_.Copy(file.Sha256SumOriginal),
            .Depends = builder_.Dependencies(fields.Depends(), std::move(meta.depends)),
            .Imports = builder_.Dependencies(fields.Imports(), std::move(meta.imports)),
            .Suggests = builder_.Dependencies(fields.Suggests(), std::move(meta.suggests)),
            .LinkingTo = builder_.Dependencies(fields.LinkingTo(), std::move(meta.linkingTo)),
            .Enhances = builder_.Dependencies(fields.Enhances(), std::move(meta.enhances)),
            .License = builder_.Intern(fields.License()),
            .NeedsCompilation = builder_.Intern(fields.NeedsCompilation()),
            .OSType = builder_.Intern(fields.OSType()),
            .Priority = builder_.Intern(fields.Priority()),
            .Archs = builder_.Intern(fields.Archs()),
            .LicenseIsFOSS = builder_.Intern(fields.LicenseIsFOSS()),
            .LicenseRestrictsUse = builder_.Intern(fields.LicenseRestrictsUse()),
            .LicenseTypes = builder_.LicenseTypes(fields.License()),
            .BiocRepoID = repo,
            .RDepVersion = builder_.Requirement(meta.rDepText, std::move(meta.rDepVersion)),
            .Summary = builder_.Intern(file.Summary)};
  }

  graph::SourceGraphBuilder builder_;
};

}  // namespace

core::Result<std::shared_ptr<const graph::SourceGraph>> LoadRSFSource(std::uint64_t source_id,
                                                                      rsf::TypedSnapshotReader& reader,
                                                                      int threads) {
  struct CloseReader {
    rsf::TypedSnapshotReader& reader;
    ~CloseReader() { static_cast<void>(reader.Close()); }  // closing a reader cannot fail
  } close{reader};

  auto* cran = dynamic_cast<rsf::CRANSnapshotReader*>(&reader);
  auto stream = cran != nullptr ? cran->PackagesAllSnapshotsParallelWithArchived(source_id, threads)
                                : reader.PackagesAllSnapshots(source_id);
  std::vector<Record> work;
  graph::Snapshot newest;
  while (auto value = stream.Next()) {
    const graph::Snapshot snapshot = graph::ToSnapshot(value->Snapshot);
    newest = std::max(newest, snapshot);
    work.push_back({std::move(value->Package), snapshot});
  }
  CORE_TRY(stream.Err());

  // The expensive part, parsing, on every worker: worker w takes records w, w + W, ...
  std::vector<std::vector<FileMeta>> files(work.size());
  const std::size_t workers = graph::WorkerCount(threads, work.size());
  std::vector<std::jthread> parsers;
  for (std::size_t w = 0; w < workers; ++w) {
    parsers.emplace_back([&, w] {
      for (std::size_t i = w; i < work.size(); i += workers) files[i] = parseRecordFiles(work[i].pkg);
    });
  }
  parsers.clear();  // joins

  absl::flat_hash_set<std::string_view> with_archived;
  for (const Record& record : work) {
    if (!record.pkg.ArchivedVersionsRSF.empty()) with_archived.insert(record.pkg.Name);
  }

  Loader loader(source_id);
  for (std::size_t i = 0; i < work.size(); ++i) {
    CORE_TRY(loader.Add(work[i], files[i], with_archived.contains(work[i].pkg.Name)));
    files[i] = {};  // the parsed texts are copied into the graph: release them
  }
  const std::string& sha = reader.Sha256();
  graph::LoadedRevision revision{.kind = static_cast<std::uint8_t>(sha.empty() ? 0 : 1), .sha = sha, .tx = 0};
  return loader.Finish(sha.empty() ? std::to_string(newest.value()) : sha, std::move(revision), threads);
}

}  // namespace rsfgraph
