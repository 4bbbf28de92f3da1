#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fakesync/fakesync.hpp"

// A generated CRAN mirror for the fake sync service: manifest/v4 with
// version.txt, checkpoints.json, the newest checkpoint's snapshot file and
// sidecar and the snapshot details of every package at every snapshot;
// v4/<major>/packages with every source named by its SHA-256; the binary
// indexes and binaries of some cells; and the shared data sets every get
// command fetches (distributions, system requirements, vulnerabilities).
namespace fakesync {

// One release of a package: its version, the snapshot (YYYYMMDD) at which it
// became current, what it imports and the size of its source tarball.
struct CRANVersion {
  std::string version;
  std::string published;
  std::vector<std::string> imports{};
  std::size_t source_bytes = 0;  // 0: a short text
  bool unsized = false;          // the details give its source no size
};

// A package: its releases oldest first, and optionally the snapshot from which
// on it is removed (its elements there are deleted ones).
struct CRANPackage {
  std::string name;
  std::vector<CRANVersion> versions;
  std::string removed{};
};

// The binaries of one cell: its platform key, the ASHs its index lists and the
// extension of their files.
struct CRANBinaryCell {
  std::string key;
  std::vector<std::string> ashes;
  std::string extension = ".tar.gz";
};

struct CRANTree {
  std::string major = "2024.06";
  // The repository's snapshots, oldest first; the newest is the checkpoint.
  std::vector<std::string> snapshots;
  std::vector<CRANPackage> packages;
  std::vector<CRANBinaryCell> cells{};
};

// The served bytes of a release's source tarball; its file name is their
// SHA-256 followed by ".tar.gz".
std::string CRANSource(const CRANPackage& package, const CRANVersion& version);
std::string CRANSourcePath(const CRANTree& tree, const CRANPackage& package, const CRANVersion& version);

// The snapshot file of the tree as the service publishes it.
std::string CRANSnapshotFile(const CRANTree& tree);

// "manifest/v4/<major>/rsf/<newest snapshot>.rsf".
std::string CRANSnapshotPath(const CRANTree& tree);

// The bytes served for a binary.
std::string CRANBinary(std::string_view key, std::string_view ash);

// Receives each file of a tree: its served path (no leading "/") and content.
using PutFile = std::function<void(std::string_view path, std::string_view content)>;

// Writes every file of the tree.
void WriteCRANTree(const CRANTree& tree, const PutFile& put);

// The distributions file (schema v2), the system-requirements bundle and the
// vulnerability data of "bioconductor", "cran" and "pypi", as every get command
// fetches them.
void WriteSharedData(const PutFile& put);

// The two above, served by `service`.
void PublishCRAN(const Service& service, const CRANTree& tree);
void PublishSharedData(const Service& service);

}  // namespace fakesync
