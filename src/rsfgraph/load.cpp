// Loading a snapshot file into a source graph: the records are decoded on all
// processors, their field sets parsed on all processors, and the nodes then
// numbered on the loading thread in the order the stream delivered them.
//
// A streamed record is only valid until the stream moves on, so what the graph
// keeps of it is copied into the graph's storage on receipt, and its field sets
// into the work list until they are parsed.
#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "description/description.hpp"
#include "graph/dependency.hpp"
#include "graph/parallel.hpp"
#include "graph/source_graph.hpp"
#include "rsfgraph/rsfgraph.hpp"

namespace rsfgraph {

namespace {

// One file of a record. The texts are in the graph's storage, but for the
// field set, which is released once parsed.
struct FileRecord {
  std::string_view version, path, sha256, rDep, summary;
  std::string fieldSet = {};
};

// One record of the work list: a package at a snapshot.
struct Record {
  graph::Snapshot snapshot;
  std::string_view name;      // in the graph's storage
  std::string_view biocRepo;  // in the graph's storage; empty: none
  std::uint64_t sourceId = 0;
  bool deleted = false;
  std::vector<FileRecord> files = {};
  std::vector<graph::ArchivedPkgFile> archived = {};  // versions in the graph's storage
};

// What one file's field set says, parsed off the loading thread.
struct FileMeta {
  description::ParsedFieldSet fields;
  std::vector<graph::RDependency> depends, imports, suggests, linkingTo, enhances;
  std::string rText;  // the raw R piece of Depends
  std::optional<description::Package> rDepVersion;
};

// Parses the field sets of a record's files and releases them.
std::vector<FileMeta> parseRecordFiles(Record& record) {
  std::vector<FileMeta> metas(record.files.size());
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    FileRecord& file = record.files[i];
    FileMeta& meta = metas[i];
    meta.fields = description::ParseDepsWithSystemReqs(file.fieldSet);
    std::string().swap(file.fieldSet);
    graph::ParsedDependencies depends = graph::Dependencies(meta.fields.Depends(), true);
    meta.depends = std::move(depends.entries);
    meta.rText = std::move(depends.r_text);
    meta.imports = graph::Dependencies(meta.fields.Imports(), false).entries;
    meta.suggests = graph::Dependencies(meta.fields.Suggests(), false).entries;
    meta.linkingTo = graph::Dependencies(meta.fields.LinkingTo(), false).entries;
    meta.enhances = graph::Dependencies(meta.fields.Enhances(), false).entries;
    meta.rDepVersion = graph::RDep(file.rDep, meta.rText);
  }
  return metas;
}

// Numbers the nodes and files them into the source's trees.
class Loader {
 public:
  explicit Loader(std::uint64_t source_id) : builder_(source_id) {}

  // Copies what the graph keeps of a streamed record.
  Record Take(const rsf::RPackageView& pkg, graph::Snapshot snapshot) {
    if (!pkg.BiocVersion.empty()) builder_.SetBiocVersion(pkg.BiocVersion);
    Record record{.snapshot = snapshot,
                  .name = builder_.Intern(pkg.Name),
                  .biocRepo = builder_.Intern(pkg.BiocRepo),
                  .sourceId = pkg.SourceId,
                  .deleted = pkg.Deleted};
    record.files.reserve(pkg.Files.size());
    for (const rsf::FileView& file : pkg.Files) {
      record.files.push_back({.version = builder_.Intern(file.Version),
                              .path = builder_.Copy(file.Path),
                              .sha256 = builder_.Copy(file.Sha256SumOriginal),
                              .rDep = builder_.Intern(file.RDep),
                              .summary = builder_.Intern(file.Summary),
                              .fieldSet = std::string(file.FieldSetData)});
    }
    record.archived.reserve(pkg.ArchivedVersionsRSF.size());
    for (const rsf::ArchivedView& file : pkg.ArchivedVersionsRSF) {
      record.archived.push_back({file.Size, file.MTime, builder_.Intern(file.Version)});
    }
    return record;
  }

  core::Status Add(Record& record, std::vector<FileMeta>& files, bool has_archived) {
    CORE_ASSIGN_OR_RETURN(const std::uint8_t repo, builder_.BiocRepo(record.biocRepo));
    builder_.AddName(record.name);
    if (has_archived) builder_.SetArchived(record.name, record.snapshot, std::move(record.archived));
    if (record.files.empty()) {
      const graph::PackageId id = builder_.AddNode({.SourceId = record.sourceId,
                                                    .Name = record.name,
                                                    .BiocRepoID = repo,
                                                    .Empty = true,
                                                    .Deleted = record.deleted});
      builder_.SetEntry(record.name, record.snapshot, id);
      return {};
    }
    graph::PackageId primary = 0;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
      const graph::PackageId id = builder_.AddNode(node(record, record.files[i], files[i], repo));
      if (i == 0) {
        primary = id;
        builder_.SetEntry(record.name, record.snapshot, id);
      } else {
        builder_.AddAlternate(primary, id);
      }
    }
    return {};
  }

  void Reserve(std::size_t nodes) { builder_.Reserve(nodes); }

  std::shared_ptr<const graph::SourceGraph> Finish(std::string version, graph::LoadedRevision revision,
                                                   int threads) {
    return builder_.Finish(std::move(version), std::move(revision), threads);
  }

 private:
  graph::PackageMeta node(const Record& record, const FileRecord& file, FileMeta& meta, std::uint8_t repo) {
    const description::ParsedFieldSet& fields = meta.fields;
    return {.SourceId = record.sourceId,
            .Name = record.name,
            .Version = file.version,
            .Path = file.path,
            .SysReqs = builder_.Intern(fields.SystemReqs()),
            .RDep = file.rDep,
            .SHA256Hash = file.sha256,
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
            .RDepVersion = builder_.Requirement(file.rDep.empty() ? meta.rText : file.rDep,
                                                std::move(meta.rDepVersion)),
            .Summary = file.summary};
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

  Loader loader(source_id);
  auto* cran = dynamic_cast<rsf::CRANSnapshotReader*>(&reader);
  auto stream = cran != nullptr ? cran->PackagesAllSnapshotsParallelWithArchived(source_id, threads)
                                : reader.PackagesAllSnapshots(source_id);
  std::vector<Record> work;
  graph::Snapshot newest;
  while (auto value = stream.Next()) {
    const graph::Snapshot snapshot = graph::ToSnapshot(value->Snapshot);
    newest = std::max(newest, snapshot);
    work.push_back(loader.Take(value->Package, snapshot));
  }
  CORE_TRY(stream.Err());

  // The expensive part, parsing, on every worker: worker w takes records w, w + W, ...
  std::vector<std::vector<FileMeta>> files(work.size());
  const std::size_t workers = graph::WorkerCount(threads, work.size());
  graph::RunWorkers(workers, [&](std::size_t w) {
    for (std::size_t i = w; i < work.size(); i += workers) files[i] = parseRecordFiles(work[i]);
  });

  absl::flat_hash_set<std::string_view> with_archived;
  std::size_t nodes = 0;
  for (const Record& record : work) {
    if (!record.archived.empty()) with_archived.insert(record.name);
    nodes += std::max<std::size_t>(1, record.files.size());
  }

  loader.Reserve(nodes);
  for (std::size_t i = 0; i < work.size(); ++i) {
    CORE_TRY(loader.Add(work[i], files[i], with_archived.contains(work[i].name)));
    files[i] = {};  // the parsed texts are copied into the graph: release them
  }
  const std::string& sha = reader.Sha256();
  graph::LoadedRevision revision{.kind = static_cast<std::uint8_t>(sha.empty() ? 0 : 1), .sha = sha, .tx = 0};
  return loader.Finish(sha.empty() ? std::to_string(newest.value()) : sha, std::move(revision), threads);
}

}  // namespace rsfgraph
