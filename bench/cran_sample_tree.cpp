// Writes a generated CRAN mirror into a directory, as the sync service lays it
// out: <packages> packages of <versions> versions each at three checkpoints
// (all but the last two versions predate the first checkpoint and stand
// archived there; every second package imports the one before it), the binary
// index and binaries of each --cells platform key (the build of every version
// that was ever current, named by the ASH the package graph gives it for the
// key's R version), the built-in platform catalogue as the distributions file,
// the system requirements and the vulnerability data. Sources are 4 to 64 KiB
// with content of their own, or short texts with --small. Prints the number of
// source files.
//
// Usage: cran_sample_tree <dir> [--packages 2000] [--versions 10] [--cells 4.5-jammy,...] [--small]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "distros/distro_list.hpp"
#include "graph/repo_graph.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "testsupport/fakesync/cran_tree.hpp"
#include "tree_writer.hpp"
#include "util/plain_version.hpp"

namespace {

// The binaries of each platform key ("4.5-jammy"): every version of every
// package that was ever current, by the ASH the graph of the tree's snapshot file gives it for the
// key's R version.
core::Result<std::vector<fakesync::CRANBinaryCell>> cellsOf(const fakesync::CRANTree& tree,
                                                          const std::vector<std::string>& keys,
                                                          const std::filesystem::path& scratch) {
  {
    const std::string rsf = fakesync::CRANSnapshotFile(tree);
    std::ofstream(scratch, std::ios::binary).write(rsf.data(), static_cast<std::streamsize>(rsf.size()));
  }
  auto graph = rsfgraph::CRANSource{}.BuildRepoGraphFromFile(scratch);
  std::filesystem::remove(scratch);
  CORE_TRY(graph);
  const std::vector<graph::SourceSnapshot> pins = {{(*graph)->Sources().at(1), graph::kLatestSnapshot, 1}};
  std::vector<fakesync::CRANBinaryCell> cells;
  for (const std::string& key : keys) {
    CORE_ASSIGN_OR_RETURN(const util::Version r_version, util::ParseNewVersion(key.substr(0, key.find('-'))));
    fakesync::CRANBinaryCell cell{.key = key, .ashes = {}};
    if (key.ends_with("-win")) cell.extension = ".zip";
    for (const fakesync::CRANPackage& package : tree.packages) {
      const auto current = (*graph)->Package(r_version, package.name, pins);
      for (const fakesync::CRANVersion& version : package.versions) {
        auto ash = current && (*graph)->PackageMeta(*current)->Version == version.version
                       ? (*graph)->CalculateAsh(r_version, *current, pins)
                       : (*graph)->HistoricalVersionAsh(r_version, 1, package.name, version.version, pins);
        if (!ash && core::is(ash.error(), graph::UnrecognizedPackage())) continue;  // never current: no build
        CORE_TRY(ash);
        cell.ashes.push_back(std::move(*ash));
      }
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Writes a generated CRAN mirror into a directory.");
  std::string dir;
  int packages = 2000;
  int versions = 10;
  std::vector<std::string> cells;
  bool small = false;
  app.add_option("dir", dir)->required();
  app.add_option("--packages", packages)->check(CLI::PositiveNumber);
  app.add_option("--versions", versions)->check(CLI::Range(3, 1000));
  app.add_option("--cells", cells)->delimiter(',');
  app.add_flag("--small", small);
  CLI11_PARSE(app, argc, argv);

  fakesync::CRANTree tree{.major = "2024.06", .snapshots = {"20240101", "20240201", "20240301"}, .packages = {}};
  std::size_t sources = 0;
  for (int p = 0; p < packages; ++p) {
    fakesync::CRANPackage package{.name = fmt::format("pkg{:05d}", p), .versions = {}};
    for (int v = 0; v < versions; ++v) {
      const int step = v - (versions - 3);
      const std::string published = step <= 0 ? "20230101" : tree.snapshots[static_cast<std::size_t>(step)];
      const std::size_t bytes =
          small ? 0 : 4096 + (static_cast<std::size_t>(p) * 104729 + static_cast<std::size_t>(v) * 7919) % 61441;
      std::vector<std::string> imports;
      if (p % 2 == 1) imports.push_back(fmt::format("pkg{:05d}", p - 1));
      package.versions.push_back(
          {.version = fmt::format("1.{}", v), .published = published, .imports = imports, .source_bytes = bytes});
      ++sources;
    }
    tree.packages.push_back(std::move(package));
  }
  const fakesync::PutFile put = WriteBelow(dir);
  if (!cells.empty()) {
    auto built = cellsOf(tree, cells, std::filesystem::path(dir) / "cells.rsf");
    if (!built) {
      std::fprintf(stderr, "cran_sample_tree: %s\n", built.error().message().c_str());
      return 1;
    }
    tree.cells = std::move(*built);
  }
  fakesync::WriteCRANTree(tree, put);
  fakesync::WriteSharedData(put);
  put("distros/v2/distros.json", distros::NewDistroList({"all"})->MarshalJSON());
  std::printf("%zu\n", sources);
  return 0;
}
