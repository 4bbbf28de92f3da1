#pragma once

#include <string>
#include <vector>

#include "testsupport/fakesync/cran_tree.hpp"
#include "testsupport/fakesync/fakesync.hpp"

// A generated Bioconductor mirror for the fake sync service, below "bioc":
// manifest/v5 with version.txt, config.yaml and bioconductor.json; per version
// its checkpoint index, the newest checkpoint's snapshot file and sidecar, and
// the snapshot details of every package of each repository at every snapshot;
// and the sources of every package under "packages", named by their SHA-256.
namespace fakesync {

// A package of one repository of a version ("bioc", "data/annotation",
// "data/experiment", "workflows"). Its releases import by name, from
// Bioconductor or CRAN alike.
struct BiocPackage {
  CRANPackage package;
  std::string repo = "bioc";
};

struct BiocVersionTree {
  std::string version;  // "3.19"
  bool devel = false;
  bool release = false;
  bool archived = false;
  std::string r_version{};  // pinned in config.yaml; none when empty
  // The version's snapshots, oldest first; the newest is the checkpoint.
  std::vector<std::string> snapshots;
  std::vector<BiocPackage> packages;
};

struct BiocTree {
  std::string major = "2024.10";
  std::vector<BiocVersionTree> versions;  // in the order bioconductor.json lists them
};

// "bioc/manifest/v5/<major>".
std::string BiocManifestPath(const BiocTree& tree);

// The snapshot file of one version as the service publishes it, and its
// served path "bioc/manifest/v5/<major>/rsf/<version>.<newest snapshot>.rsf".
std::string BiocSnapshotFile(const BiocVersionTree& version);
std::string BiocSnapshotPath(const BiocTree& tree, const BiocVersionTree& version);

// "bioc/manifest/v5/<major>/packages/<sha256>.tar.gz" of a release.
std::string BiocSourcePath(const BiocTree& tree, const CRANPackage& package, const CRANVersion& version);

// Writes every file of the tree.
void WriteBiocTree(const BiocTree& tree, const PutFile& put);

// The tree, served by `service`.
void PublishBioc(const Service& service, const BiocTree& tree);

}  // namespace fakesync
