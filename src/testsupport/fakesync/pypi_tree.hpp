#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fakesync/cran_tree.hpp"
#include "testsupport/fakesync/fakesync.hpp"

// A generated PyPI mirror for the fake sync service: version.txt, the checkpoint
// index, one checkpoint's snapshot file (with dependency blobs and a yank
// history) and its sidecar, every project's catalogue at every snapshot it
// has, and the package files under their keys, with contents derived from
// their names.
namespace fakesync {

struct PyPIFile {
  std::string filename;
  // False: the catalogue lists the file without a sha256 digest, and the
  // service does not have it.
  bool digest = true;
  // 0: the content is one line naming the file. Otherwise the file is a real
  // wheel or source distribution (see internal/python_archives.hpp) whose
  // payload has this many bytes, derived from the file name, so pip accepts it.
  std::size_t payload_bytes = 0;
};

struct PyPIRelease {
  std::string version;
  // The ten-digit snapshot at which the release became the newest.
  std::string snapshot;
  std::vector<std::string> requires_dist{};
  std::string requires_python{};
  bool yanked = false;
  // Empty: "<name>-<version>.tar.gz" and "<name>-<version>-py3-none-any.whl".
  std::vector<PyPIFile> files{};
};

struct PyPIProject {
  std::string name;  // canonical
  std::vector<PyPIRelease> releases{};  // oldest first
};

// The files of a release, its own or the default pair.
std::vector<PyPIFile> PyPIFiles(const PyPIProject& project, const PyPIRelease& release);

// The content the tree gives a package file, and its key below pypi/packages:
// "<file name>@<sha256>" escaped as the service's object keys are, the last
// element of its URL (the service stores it under the key with its escapes
// undone, as the URL path reaches it).
std::string PyPIFileContent(const PyPIFile& file);
std::string PyPIFileKey(const PyPIFile& file);
// The same for a file of one-line content.
std::string PyPIFileContent(std::string_view filename);
std::string PyPIFileKey(std::string_view filename);

// The catalogue of a project at a snapshot: the releases up to it, newest first.
std::string PyPICatalogue(const PyPIProject& project, std::string_view snapshot);

// The served path of a project's catalogue at a snapshot.
std::string PyPICataloguePath(std::string_view name, std::string_view snapshot);

// Writes the projects below pypi/: manifest/v2/version.txt holding `major`,
// <major>/checkpoints.json listing `checkpoints` (the last one is the newest),
// the newest one's snapshot file and sidecar (one record per project, one
// element per release, then an empty yank history), the catalogues and the
// package files.
void WritePyPITree(std::string_view major, const std::vector<std::string>& checkpoints,
                   const std::vector<PyPIProject>& projects, const PutFile& put);

// The same, served by `service`.
void PublishPyPI(const Service& service, std::string_view major, const std::vector<std::string>& checkpoints,
                 const std::vector<PyPIProject>& projects);

// The snapshot file of the projects, as PublishPyPI serves it.
std::string PyPISnapshotFile(const std::vector<PyPIProject>& projects);

}  // namespace fakesync
