/*
 * Builds a fake CRAN mirror from a small declarative tree and writes it file by file through a
 * PutFile callback. stateAt derives, for one package and snapshot, which release is current and
 * which are archived; SnapshotElements (records of the snapshot file) and SnapshotDetails (the
 * per-snapshot details JSON) both start from that state, so they describe the same releases.
 * Source bytes come from CRANSource and every checksum and path is derived from them, so sizes,
 * hashes and file names agree across files. WriteSharedData and the Publish functions add fixed
 * data sets and route output into a Service.
 */
#include "testsupport/fakesync/cran_tree.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "repository-snapshot-format/writer.hpp"
#include "rsf/types/records.hpp"
#include "internal/r_package_files.hpp"

namespace fakesync {
namespace {

// A minimal DESCRIPTION: Package and Version lines, plus an Imports line joined by ", " only when
// there are imports, such as "Imports: a, b".
std::string description(const CRANPackage& package, const CRANVersion& version) {
  std::string text = fmt::format("Package: {}\nVersion: {}\n", package.name, version.version);
  if (!version.imports.empty()) text += fmt::format("Imports: {}\n", fmt::join(version.imports, ", "));
  return text;
}

// The state of a package at one snapshot: nothing before its first release,
// deleted once removed, else its newest release so far and the earlier ones.
struct State {
  bool present = false;
  bool deleted = false;
  const CRANVersion* current = nullptr;
  std::vector<const CRANVersion*> archived;
};

State stateAt(const CRANPackage& package, std::string_view snapshot) {
  State state;
  for (const CRANVersion& version : package.versions) {
    if (version.published > snapshot) break;
    if (state.current != nullptr) state.archived.push_back(state.current);
    state.current = &version;
    state.present = true;
  }
  // Removal counts only once the package has appeared; current and archived stay filled even when
  // the package is deleted.
  state.deleted = state.present && !package.removed.empty() && package.removed <= snapshot;
  return state;
}

std::string detailsEntry(const CRANPackage& package, const CRANVersion& version) {
  const std::string source = CRANSource(package, version);
  // An unsized release reports size 0; the rewritten checksum and size are always empty and 0.
  return fmt::format(R"({{"sha256sum":"{}","sha256sum_rewritten":"","size":{},"size_rewritten":0,)"
                     R"("raw_desc":"{}"}})",
                     Sha256Hex(source), version.unsized ? 0 : source.size(),
                     fmt::format("{}", description(package, version)));
}

// Needs a present state, since current is dereferenced; SnapshotDetails checks this before
// calling.
std::string detailsJSON(const CRANPackage& package, const State& state) {
  std::vector<std::string> archived;
  for (const CRANVersion* version : state.archived) archived.push_back(detailsEntry(package, *version));
  // Descriptions hold line ends, which JSON writes escaped.
  std::string json = fmt::format(R"({{"name":"{}","Current":[{}],"Archived":[{}]}})", package.name,
                                 detailsEntry(package, *state.current), fmt::join(archived, ","));
  // Only newlines are escaped, so names, versions and imports must hold no quotes or backslashes
  // for the JSON to stay valid.
  std::string escaped;
  for (const char c : json) {
    if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

// Yields one element per snapshot at which the package has a release, newest snapshot first; a
// deleted element carries no file and no archived list. A present element holds one file whose
// original and rewritten checksums are equal, and one archived entry per earlier release with its
// source size and MTime 0.
std::vector<rsftypes::FullManifestSnapshot> SnapshotElements(const CRANPackage& package,
                                                             const std::vector<std::string>& snapshots) {
  std::vector<rsftypes::FullManifestSnapshot> elements;
  for (auto key = snapshots.rbegin(); key != snapshots.rend(); ++key) {  // newest first
    const State state = stateAt(package, *key);
    if (!state.present) continue;
    rsftypes::FullManifestSnapshot element;
    element.Snapshot = *key;
    element.Deleted = state.deleted;
    if (!state.deleted) {
      const std::string source = CRANSource(package, *state.current);
      rsftypes::CheckpointPackageSnippet file;
      file.Name = package.name;
      file.Version = state.current->version;
      file.Sha256SumOriginal = Sha256Hex(source);
      file.Sha256SumRewritten = file.Sha256SumOriginal;
      // Such as "src/contrib/foo_1.1.tar.gz".
      file.Path = fmt::format("src/contrib/{}_{}.tar.gz", package.name, state.current->version);
      file.FieldSetData = description(package, *state.current);
      // The first 32 hex digits, that is 128 bits, of the description's SHA-256.
      file.FieldSetHash = Sha256Hex(file.FieldSetData).substr(0, 32);
      element.Files.push_back(std::move(file));
      for (const CRANVersion* version : state.archived) {
        element.Archived.push_back({.Version = version->version,
                                    .Size = static_cast<std::int64_t>(CRANSource(package, *version).size()),
                                    .MTime = 0});
      }
    }
    elements.push_back(std::move(element));
  }
  return elements;
}

std::optional<std::string> SnapshotDetails(const CRANPackage& package, std::string_view snapshot) {
  const State state = stateAt(package, snapshot);
  if (!state.present || state.deleted) return std::nullopt;
  return detailsJSON(package, state);
}

// Repeats the header line until it reaches source_bytes and cuts it there; a source_bytes not
// above the header length, 0 included, leaves the header alone. Example: "source of foo 1.0\n" is
// 18 bytes, so source_bytes 40 gives copies at 18, 36, 54 bytes, cut to 40.
std::string CRANSource(const CRANPackage& package, const CRANVersion& version) {
  std::string source = fmt::format("source of {} {}\n", package.name, version.version);
  if (version.source_bytes > source.size()) {
    const std::string seed = source;
    while (source.size() < version.source_bytes) source += seed;
    source.resize(version.source_bytes);
  }
  return source;
}

std::string CRANSourcePath(const CRANTree& tree, const CRANPackage& package, const CRANVersion& version) {
  // Sources live under v4/<major>/packages, outside manifest/v4, named by their content hash.
  return fmt::format("v4/{}/packages/{}.tar.gz", tree.major, Sha256Hex(CRANSource(package, version)));
}

std::string CRANSnapshotFile(const CRANTree& tree) {
  std::vector<const CRANPackage*> sorted;
  for (const CRANPackage& package : tree.packages) sorted.push_back(&package);
  // Sorted by name so the file's bytes, and thus its sidecar, do not depend on the tree's package
  // order.
  std::ranges::sort(sorted, {}, &CRANPackage::name);
  rsfformat::StringSink sink;
  rsfformat::Writer<rsftypes::FullPackageRecord> writer(sink, 1);
  for (const CRANPackage* package : sorted) {
    const rsftypes::FullPackageRecord record{.Name = package->name,
                                             .Snapshots = SnapshotElements(*package, tree.snapshots)};
    // A failed write aborts the process rather than yielding a partial file.
    if (!writer.WriteObject(record)) std::abort();
  }
  return sink.bytes();
}

std::string CRANSnapshotPath(const CRANTree& tree) {
  // tree.snapshots must not be empty, since back() is read.
  return fmt::format("manifest/v4/{}/rsf/{}.rsf", tree.major, tree.snapshots.back());
}

// The bytes depend only on key and ASH, so a test can recompute them to check a download.
std::string CRANBinary(std::string_view key, std::string_view ash) {
  return fmt::format("binary {} of {}\n", ash, key);
}

void WriteCRANTree(const CRANTree& tree, const PutFile& put) {
  const std::string manifest = "manifest/v4/" + tree.major;
  put("manifest/v4/version.txt", tree.major + "\n");
  std::vector<std::string> checkpoints;
  for (const std::string& snapshot : tree.snapshots) {
    // One checkpoint per snapshot, oldest first, each with the same fixed publication time and
    // size.
    checkpoints.push_back(fmt::format(R"({{"id":"{}","published":"2024-01-01T00:00:00Z","size":1}})", snapshot));
  }
  put(manifest + "/checkpoints.json",
              fmt::format(R"({{"license":"test","version":1,"checkpoints":[{}]}})", fmt::join(checkpoints, ",")));
  // Only the newest snapshot gets a snapshot file; older snapshots appear inside it as elements.
  const std::string rsf = CRANSnapshotFile(tree);
  put(CRANSnapshotPath(tree), rsf);
  put(CRANSnapshotPath(tree) + ".sha256.txt", Sha256Hex(rsf));
  for (const CRANPackage& package : tree.packages) {
    for (const std::string& snapshot : tree.snapshots) {
      // Details exist only where the package is released and not removed at that snapshot.
      if (auto details = SnapshotDetails(package, snapshot)) {
        put(fmt::format("{}/data/{}_{}.json", manifest, package.name, snapshot), *details);
      }
    }
    for (const CRANVersion& version : package.versions) {
      put(CRANSourcePath(tree, package, version), CRANSource(package, version));
    }
  }
  // Each ASH gets a binary at bin/<key>/<ash><extension> and an index entry mapping it to the ETag
  // "etag-<ash>"; a cell without ASHs still gets an empty index.
  for (const CRANBinaryCell& cell : tree.cells) {
    std::vector<std::string> entries;
    for (const std::string& ash : cell.ashes) {
      entries.push_back(fmt::format(R"("{}":"etag-{}")", ash, ash));
      put(fmt::format("bin/{}/{}{}", cell.key, ash, cell.extension), CRANBinary(cell.key, ash));
    }
    put(fmt::format("bindex/manifest-{}-v3.json", cell.key),
                fmt::format(R"({{"bindex_v2":{{{}}},"version":3}})", fmt::join(entries, ",")));
  }
}

void WriteSharedData(const PutFile& put) {
  put("distros/v2/distros.json", R"({"All":[]})");
  put("sysreqs/v1/latest.tar.gz", "sysreqs bundle");
  put("sysreqs/v1/latest_checksum.txt", Sha256Hex("sysreqs bundle"));
  put("sysreqs/v1/latest_git_sha.txt", "0123abc");
  put("vulns/version.txt", "1\n");
  put("vulns/v1/ecosystems.json", R"({"ecosystems":["bioconductor","cran","pypi"]})");
  for (const std::string_view ecosystem : {"bioconductor", "cran", "pypi"}) {
    put(fmt::format("vulns/v1/{}/vulns.json", ecosystem), "[]");
    put(fmt::format("vulns/v1/{}/vulns.json.sha256.txt", ecosystem), Sha256Hex("[]"));
  }
}

void PublishCRAN(const Service& service, const CRANTree& tree) {
  // Publishing goes through Service::Put, so files land below the service root with parents
  // created.
  WriteCRANTree(tree, [&](std::string_view path, std::string_view content) { service.Put(path, content); });
}

void PublishSharedData(const Service& service) {
  WriteSharedData([&](std::string_view path, std::string_view content) { service.Put(path, content); });
}

}  // namespace fakesync
