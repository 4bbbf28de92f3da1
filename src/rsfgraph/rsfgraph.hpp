#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/error.hpp"
#include "graph/repo_graph.hpp"
#include "graph/source_graph.hpp"
#include "rsf/cran/cran_reader.hpp"
#include "rsf/cran/typed_reader.hpp"

// The package graph built from CRAN and Bioconductor snapshot files.
//
//   CORE_ASSIGN_OR_RETURN(auto graph, rsfgraph::CRANSource{}.BuildRepoGraphFromFile(path));
//   const graph::SourceSnapshot pins[] = {{graph->Sources().at(1), graph::kLatestSnapshot}};
namespace rsfgraph {

// A reader of a CRAN file, opened with its record index over "name". The errors
// about its records name the file; those of opening it (its header and index)
// too, unless `open_naming` leaves that to a caller that names it itself.
core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> newCRANSnapshotReader(
    const std::filesystem::path& path, rsfformat::Naming open_naming = rsfformat::Naming::kByReader);
// The same for a Bioconductor file, whose records name their repository.
core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> newBiocSnapshotReader(const std::filesystem::path& path);

// Loads every package record at every snapshot of the reader as the source
// `source_id`: records are decoded and their field sets parsed on `threads`
// workers (0: one per processor), nodes numbered in the order the stream
// delivers them. The reader is closed in every case; the graph keeps no view of it.
core::Result<std::shared_ptr<const graph::SourceGraph>> LoadRSFSource(std::uint64_t source_id,
                                                                      rsf::TypedSnapshotReader& reader,
                                                                      int threads = 0);

// Builds the graph of a CRAN file: the file is source 1 and, when `biocReader`
// is set, the software packages ("bioc") of that Bioconductor file, without
// their archived versions, are source 2.
struct CRANSource {
  rsf::TypedSnapshotReader* biocReader = nullptr;
  int threads = 0;  // workers of the load; 0: one per processor
  // Who names the file of BuildRepoGraphFromFile in the errors about its bytes.
  rsfformat::Naming fileNaming = rsfformat::Naming::kByReader;

  core::Result<std::shared_ptr<graph::RepoGraphR>> BuildRepoGraph(rsf::TypedSnapshotReader& reader) const;
  core::Result<std::shared_ptr<graph::RepoGraphR>> BuildRepoGraphFromFile(const std::filesystem::path& path) const;
};

// Builds the graph of a Bioconductor file: the file is source 1 and, when
// `cranReader` is set, the CRAN file it needs is source 2.
struct BiocSource {
  rsf::TypedSnapshotReader* cranReader = nullptr;
  int threads = 0;
  rsfformat::Naming fileNaming = rsfformat::Naming::kByReader;  // as in CRANSource

  core::Result<std::shared_ptr<graph::RepoGraphR>> BuildRepoGraph(rsf::TypedSnapshotReader& reader) const;
  core::Result<std::shared_ptr<graph::RepoGraphR>> BuildRepoGraphFromFile(const std::filesystem::path& path) const;
};

}  // namespace rsfgraph
