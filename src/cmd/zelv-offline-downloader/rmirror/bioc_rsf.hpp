#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "core/error.hpp"
#include "cranifest/metadata/bioc_versions.hpp"
#include "rsf/cran/cran_reader.hpp"

// Bioconductor versions and snapshot files as several commands use them:
// choosing versions from the version list, fetching a version's newest
// snapshot file, and opening a local CRAN snapshot file.
namespace cmd {

// Version text to the chosen entry of the version list.
using BiocSelection = std::map<std::string, metadata::BioconductorVersion>;

// The entries each requested text selects, scanning `versions` in order: the
// entry of exactly that version, else every entry that the alias "all",
// "devel" or "release" names. A text that selects nothing fails with
// "Invalid version <text>".
core::Result<BiocSelection> validateBiocVersions(const std::vector<metadata::BioconductorVersion>& versions,
                                                 const std::vector<std::string>& requested);

// Fetches the checkpoint index of `version` from `manifest_url` (the manifest
// of one major version) into `version_dir`, then the newest checkpoint's
// snapshot file and sidecar into `rsf_dir` as "<version>.<id>.rsf" and
// "<version>.<id>.rsf.sha256.txt", tagged with `selection_key` and checked
// against each other. Returns the checkpoint id; a failed snapshot-file batch
// is printed and returned.
core::Result<std::string> downloadBiocRSF(getter::Command& output, getter::Downloader& engine,
                                          const std::string& manifest_url, const std::string& version_dir,
                                          const std::string& rsf_dir, const std::string& selection_key,
                                          const metadata::BioconductorVersion& version);

// A local CRAN snapshot file opened as a reader; the caller closes it.
core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> newLocalCRANReader(const std::string& path);

}  // namespace cmd
