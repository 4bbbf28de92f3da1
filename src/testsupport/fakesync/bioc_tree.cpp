/*
 * Generates the files of a fake Bioconductor mirror and hands each to a PutFile callback, reusing
 * the CRAN helpers for snapshot elements, details and sources. WriteBiocTree writes the global
 * version file, then the major's config.yaml and bioconductor.json, then per version its
 * checkpoint index, one snapshot file with its SHA-256 sidecar, the details of each package at
 * each snapshot where it is present, and each release's source. PublishBioc routes the same output
 * into a Service's served directory. Every version needs at least one snapshot, since both front()
 * and back() are read.
 */
#include "testsupport/fakesync/bioc_tree.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/r_package_files.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "rsf/types/records.hpp"

namespace fakesync {
namespace {

// Collects the release and devel version (the last flagged one wins), the R version pinned per
// version, and each version's oldest snapshot as its release date. Example: 3.19 flagged release
// with R 4.4 and snapshots 20240501, 20240601 gives release_version "3.19" and the release_dates
// entry "3.19": "20240501".
std::string configYAML(const BiocTree& tree) {
  std::string release;
  std::string devel;
  std::string r_versions;
  std::string dates;
  for (const BiocVersionTree& version : tree.versions) {
    if (version.release) release = version.version;
    if (version.devel) devel = version.version;
    if (!version.r_version.empty())
      r_versions += fmt::format("  \"{}\": \"{}\"\n", version.version, version.r_version);
    dates += fmt::format("  \"{}\": \"{}\"\n", version.version, version.snapshots.front());
  }
  // With no pinned R version anywhere, one "0.0" entry with an empty value keeps the
  // r_ver_for_bioc_ver mapping from being empty.
  if (r_versions.empty()) r_versions = "  \"0.0\": \"\"\n";
  return fmt::format(
      "release_version: \"{}\"\ndevel_version: \"{}\"\nr_ver_for_bioc_ver:\n{}release_dates:\n{}", release,
      devel, r_versions, dates);
}

// Lists each version with its flags as JSON booleans and the distinct repositories of its
// packages, quoted, deduplicated and sorted: packages in bioc, data/annotation and bioc again give
// ["bioc","data/annotation"].
std::string versionsJSON(const BiocTree& tree) {
  std::vector<std::string> entries;
  for (const BiocVersionTree& version : tree.versions) {
    std::vector<std::string> types;
    for (const BiocPackage& package : version.packages) {
      const std::string quoted = fmt::format("\"{}\"", package.repo);
      if (std::ranges::find(types, quoted) == types.end()) types.push_back(quoted);
    }
    std::ranges::sort(types);
    entries.push_back(fmt::format(R"({{"version":"{}","devel":{},"release":{},"archived":{},"types":[{}]}})",
                                  version.version, version.devel, version.release, version.archived,
                                  fmt::join(types, ",")));
  }
  return fmt::format("[{}]", fmt::join(entries, ","));
}

}  // namespace

std::string BiocManifestPath(const BiocTree& tree) {
  return "bioc/manifest/v5/" + tree.major;
}

std::string BiocSnapshotFile(const BiocVersionTree& version) {
  std::vector<const BiocPackage*> sorted;
  for (const BiocPackage& package : version.packages) sorted.push_back(&package);
  // Orders records by package name, then repository, so the file's bytes and its SHA-256 sidecar
  // do not depend on the order packages are listed in.
  std::ranges::sort(sorted, {}, [](const BiocPackage* p) { return std::tie(p->package.name, p->repo); });
  rsfformat::StringSink sink;
  rsfformat::Writer<rsftypes::FullPackageRecordWithRepo> writer(sink, 1);
  for (const BiocPackage* package : sorted) {
    const rsftypes::FullPackageRecordWithRepo record{
        .Name = package->package.name,
        .Repo = package->repo,
        .Snapshots = SnapshotElements(package->package, version.snapshots)};
    // A failed write aborts the whole process rather than yielding a partial file.
    if (!writer.WriteObject(record)) std::abort();
  }
  return sink.bytes();
}

std::string BiocSnapshotPath(const BiocTree& tree, const BiocVersionTree& version) {
  // Named after the newest snapshot, so each version publishes exactly one snapshot file.
  return fmt::format("{}/rsf/{}.{}.rsf", BiocManifestPath(tree), version.version, version.snapshots.back());
}

// The name is the SHA-256 of the generated source, so equal source bytes share one path and a
// package listed twice writes the same file again.
std::string BiocSourcePath(const BiocTree& tree, const CRANPackage& package, const CRANVersion& version) {
  return fmt::format("{}/packages/{}.tar.gz", BiocManifestPath(tree),
                     Sha256Hex(CRANSource(package, version)));
}

void WriteBiocTree(const BiocTree& tree, const PutFile& put) {
  const std::string manifest = BiocManifestPath(tree);
  // version.txt sits above the major directory and names the major in use.
  put("bioc/manifest/v5/version.txt", tree.major + "\n");
  put(manifest + "/config.yaml", configYAML(tree));
  put(manifest + "/bioconductor.json", versionsJSON(tree));
  for (const BiocVersionTree& version : tree.versions) {
    std::vector<std::string> checkpoints;
    for (const std::string& snapshot : version.snapshots) {
      checkpoints.push_back(
          fmt::format(R"({{"id":"{}","published":"2024-01-01T00:00:00Z","size":1}})", snapshot));
    }
    put(fmt::format("{}/{}/checkpoints.json", manifest, version.version),
        fmt::format(R"({{"license":"test","version":1,"checkpoints":[{}]}})", fmt::join(checkpoints, ",")));
    const std::string rsf = BiocSnapshotFile(version);
    put(BiocSnapshotPath(tree, version), rsf);
    // The sidecar hashes exactly the bytes put at the snapshot path.
    put(BiocSnapshotPath(tree, version) + ".sha256.txt", Sha256Hex(rsf));
    for (const BiocPackage& package : version.packages) {
      for (const std::string& snapshot : version.snapshots) {
        // Details exist only at snapshots where the package is released and not removed; other
        // snapshots get no file.
        if (auto details = SnapshotDetails(package.package, snapshot)) {
          // For repo "bioc" this gives
          // "bioc/manifest/v5/<major>/3.19/bioc/data/foo_20240601.json"; a repo with a slash adds
          // directory levels.
          put(fmt::format("{}/{}/{}/data/{}_{}.json", manifest, version.version, package.repo,
                          package.package.name, snapshot),
              *details);
        }
      }
      // Every release is written, including ones published after the newest snapshot.
      for (const CRANVersion& release : package.package.versions) {
        put(BiocSourcePath(tree, package.package, release), CRANSource(package.package, release));
      }
    }
  }
}

void PublishBioc(const Service& service, const BiocTree& tree) {
  // Each file lands below the service's root through Put, which creates parent directories.
  WriteBiocTree(tree, [&](std::string_view path, std::string_view content) { service.Put(path, content); });
}

}  // namespace fakesync
