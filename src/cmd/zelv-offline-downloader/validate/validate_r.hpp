#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cli/command.hpp"
#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "core/error.hpp"
#include "manifest/version_check.hpp"

// What validate cran and validate bioconductor share: the checks of an R
// destination up to its manifest, and the findings of --packages and of the
// binary report, which are printed and never fail the command.
namespace cmd {

// <destination>/manifest/<manifest>, its "rsf" and "data", then
// <destination>/<manifest>/packages; `manifest` is "v4/<major>".
core::Status validateCRANDirectories(const std::string& destination, const std::string& manifest);

// <bioc>/manifest/<manifest>, its "rsf" and "packages"; `manifest` is "v5/<major>".
core::Status validateBiocDirectories(const std::string& bioc, const std::string& manifest);

// <destination>/sysreqs/<schema>.
core::Status validateSysreqsDirectory(const std::string& destination, const std::string& schema);

// Declares the flags of an R validate command: --destination, --zelv-version
// (with its help text) and --packages, bound to the process-wide option values.
void AddValidateRFlags(cli::Command& command, const std::string& zelv_version_help);

// What one validate command checks of its R destination before its own files.
struct RTreeChecks {
  manifest::ManifestKind kind;
  // Below the destination, the directory holding version.txt.
  std::string manifest_root;
  // The command's manifest and package directories: destination and major version in.
  std::function<core::Status(const std::filesystem::path&, const std::string&)> directories;
};

// An R destination whose directories are all there.
struct RTree {
  std::filesystem::path destination;  // absolute
  std::string major;                  // the manifest major version, a safe path component
};

// The checks every R validate command starts with, on the option values: the
// flags, the server version, the major version, the directories (a missing one
// printed, then ErrDestinationIncomplete), the system requirements and the
// distributions of the server version.
core::Result<RTree> validateRTree(getter::Command& out, const RTreeChecks& checks);

// Every file of a snapshot-file directory that has its ".sha256.txt" sidecar
// beside it, checked against that sidecar (validateChecksum), in name order.
core::Status validateSnapshotChecksums(const std::filesystem::path& rsf_dir);

// The checkpoint key of a snapshot file's name split at ".", or none when the
// name belongs to no checkpoint. CRAN: the first part, a base-10 integer (the
// checkpoint id). Bioconductor: the first three parts joined by ".", the first
// and third base-10 integers (the version's two numbers and the checkpoint id).
using CheckpointKey = std::function<std::optional<std::string>(const std::vector<std::string_view>& parts)>;
std::optional<std::string> cranCheckpointKey(const std::vector<std::string_view>& parts);
std::optional<std::string> biocCheckpointKey(const std::vector<std::string_view>& parts);

// Groups the files of an "rsf" directory by checkpoint: names without a key
// print "unknown file <name>", groups of other than 2 files (3 with a
// ".rsf.requirements.txt") print their count. Whether any file had a key.
core::Result<bool> reportCheckpointFiles(getter::Command& out, const std::filesystem::path& rsf_dir,
                                         const CheckpointKey& key);

// The entries of a directory, in no fixed order; none when it does not exist.
struct DirEntry {
  std::string name;
  bool directory = false;
};
core::Result<std::optional<std::vector<DirEntry>>> readDirIfExists(const std::filesystem::path& dir);
core::Result<std::vector<DirEntry>> readDir(const std::filesystem::path& dir);

// Checks the package sources that snapshot-details files name against the
// "<sha256>.tar.gz" files of one packages directory, printing every file it
// cannot read and every source that is missing.
class SourceCheck {
 public:
  SourceCheck(getter::Command& out, std::filesystem::path packages_dir)
      : out_(out), packages_dir_(std::move(packages_dir)) {}

  // The ".json" entries of a data directory.
  void CheckDataDir(const std::filesystem::path& dir, const std::vector<DirEntry>& entries);
  void CheckDetails(const std::filesystem::path& file);
  // No source missing and every details file read.
  bool Complete() const { return missing_ == 0 && unreadable_ == 0; }

 private:
  getter::Command& out_;
  std::filesystem::path packages_dir_;
  // Sources looked for so far, found or not: most are named by many details
  // files, and each is looked for and reported once.
  std::unordered_set<std::string> checked_;
  int missing_ = 0;
  int unreadable_ = 0;
};

// Whether `dir` holds a ".rsf.requirements.txt" file: the data set was
// narrowed by a requirements file. An unreadable directory gives false.
bool datasetIsClosure(const std::filesystem::path& dir);

// For every binary index "bindex/manifest-<key>-v3.json" of the destination,
// in order of the keys, how many of its binaries "bin/<key>/<ash>.*" are
// present. No bindex directory, no report.
core::Status reportBinaryCells(getter::Command& out, const std::filesystem::path& destination, bool closure);

}  // namespace cmd
