/*
 * Opens RSF snapshot files as readers and joins one or two of them into a resolve-only repository
 * graph. openReader maps the file, builds its record index, reads the header index when the file
 * has bytes, and passes all of it in one settings value to a new CRANSnapshotReader. CRANSource
 * and BiocSource each load their own reader as source 1 and, when the other side's reader is set,
 * add that reader as source 2.
 */
#include "internal/bioc_only_reader.hpp"
#include "rsf/reader/open.hpp"
#include "rsf/record_index.hpp"
#include "rsfgraph/rsfgraph.hpp"

namespace rsfgraph {

namespace {

// A reader of the file at `path`: `open_naming` says who names the file in the
// errors of opening it (its header and record index), `record_naming` in those
// about its records.
core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> openReader(const std::filesystem::path& path,
                                                                  std::string_view kind, bool has_repo,
                                                                  rsfformat::Naming open_naming,
                                                                  rsfformat::Naming record_naming) {
  rsf::SnapshotReaderSettings settings;
  auto file = rsfformat::MappedFile::Open(path, record_naming);
  // Each error keeps its cause and gets a step prefix built from kind, e.g.
  // "newCRANSnapshotReader.os.Open: " followed by the cause's text.
  if (!file) return core::fail(core::wrapf(file.error(), "new{}SnapshotReader.os.Open: {}", kind, file.error()));
  settings.file = *std::move(file);
  // The request carries a pointer to an Index emplaced inside settings, so whatever BuildIndex
  // writes there travels with settings into Init.
  rsf::IndexRequest request{&settings.Index.emplace(), {}, 0};
  if (auto indexed = rsf::BuildIndex(settings.file, request, "name", open_naming); !indexed) {
    return core::fail(core::wrapf(indexed.error(), "new{}SnapshotReader.buildIndex: {}", kind, indexed.error()));
  }
  // An empty mapping has no header to parse, so ReadIndex is skipped; otherwise the header is read
  // from offset 0.
  if (!settings.file.bytes().empty()) {
    rsfformat::ByteSource header(settings.file.bytes(), 0, settings.file.NameFor(open_naming));
    if (auto read = settings.reader.ReadIndex(header); !read) {
      return core::fail(
          core::wrapf(read.error(), "new{}SnapshotReader.rsfReader.ReadIndex: {}", kind, read.error()));
    }
  }
  settings.hasRepo = has_repo;
  auto reader = std::make_unique<rsf::CRANSnapshotReader>();
  CORE_TRY(reader->Init(std::move(settings)));
  return reader;
}

// Loads source 1 and, when there is one, source 2, and joins them.
core::Result<std::shared_ptr<graph::RepoGraphR>> build(rsf::TypedSnapshotReader& first,
                                                       rsf::TypedSnapshotReader* second, int threads) {
  // Order matters: source 1 is always the first reader, and source 2 is the optional second.
  std::vector<std::shared_ptr<const graph::SourceGraph>> sources;
  CORE_ASSIGN_OR_RETURN(sources.emplace_back(), LoadRSFSource(1, first, threads));
  if (second != nullptr) {
    CORE_ASSIGN_OR_RETURN(sources.emplace_back(), LoadRSFSource(2, *second, threads));
  }
  return graph::NewRepoGraphRWithResolveOnly(nullptr, std::move(sources), threads);
}

}  // namespace

core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> newCRANSnapshotReader(
    const std::filesystem::path& path, rsfformat::Naming open_naming) {
  return openReader(path, "CRAN", false, open_naming, rsfformat::Naming::kByReader);
}

core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> newBiocSnapshotReader(const std::filesystem::path& path) {
  return openReader(path, "Bioc", true, rsfformat::Naming::kByReader, rsfformat::Naming::kByReader);
}

// With a Bioc reader set, the CRAN graph gets it as source 2 through a biocOnlyReader wrapper. The
// wrapper is a local, so it lives only until build returns.
core::Result<std::shared_ptr<graph::RepoGraphR>> CRANSource::BuildRepoGraph(rsf::TypedSnapshotReader& reader) const {
  if (biocReader == nullptr) return build(reader, nullptr, threads);
  internal::biocOnlyReader bioc(*biocReader);
  return build(reader, &bioc, threads);
}

core::Result<std::shared_ptr<graph::RepoGraphR>> CRANSource::BuildRepoGraphFromFile(
    const std::filesystem::path& path) const {
  // Unlike newCRANSnapshotReader, both naming roles use fileNaming. The reader is owned here and
  // released once BuildRepoGraph returns.
  CORE_ASSIGN_OR_RETURN(auto reader, openReader(path, "CRAN", false, fileNaming, fileNaming));
  return BuildRepoGraph(*reader);
}

// The roles swap here: the Bioc reader is source 1, and cranReader becomes source 2. It is passed
// as is, may be null, and gets no wrapper.
core::Result<std::shared_ptr<graph::RepoGraphR>> BiocSource::BuildRepoGraph(rsf::TypedSnapshotReader& reader) const {
  return build(reader, cranReader, threads);
}

core::Result<std::shared_ptr<graph::RepoGraphR>> BiocSource::BuildRepoGraphFromFile(
    const std::filesystem::path& path) const {
  CORE_ASSIGN_OR_RETURN(auto reader, openReader(path, "Bioc", true, fileNaming, fileNaming));
  return BuildRepoGraph(*reader);
}

}  // namespace rsfgraph
