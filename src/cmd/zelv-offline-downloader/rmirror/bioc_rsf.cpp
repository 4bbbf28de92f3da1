/*
 * Chooses Bioconductor versions from the requested texts, downloads a version's newest snapshot
 * file, and opens local CRAN snapshot files. downloadBiocRSF must first fetch and read the
 * checkpoint index, because the file names come from the last checkpoint id in it. It then fetches
 * the snapshot file and its sidecar in one batch that checks them against each other. Version
 * texts and checkpoint ids become file names, so both are checked as single path components first.
 */
#include "cmd/zelv-offline-downloader/rmirror/bioc_rsf.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cranifest/metadata/checkpoints.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "util/safepath.hpp"

namespace cmd {

namespace fs = std::filesystem;

core::Result<BiocSelection> validateBiocVersions(const std::vector<metadata::BioconductorVersion>& versions,
                                                 const std::vector<std::string>& requested) {
  // Keyed by version text, so a version chosen by several requests appears once, and try_emplace
  // keeps the first entry.
  BiocSelection selection;
  for (const std::string& text : requested) {
    bool selected = false;
    for (const metadata::BioconductorVersion& version : versions) {
      // An exact version match selects that entry and stops the scan; for example, "3.19" picks
      // only the entry "3.19".
      if (version.Version == text) {
        selection.try_emplace(version.Version, version);
        selected = true;
        break;
      }
      // Aliases keep scanning: "all" takes every entry, and "devel" or "release" every entry
      // flagged so.
      if (text == "all" || (text == "devel" && version.Devel) || (text == "release" && version.Release)) {
        selection.try_emplace(version.Version, version);
        selected = true;
      }
    }
    // An empty version list makes every request fail; an empty request list gives an empty
    // selection.
    if (!selected) return core::fail("Invalid version {}", text);
  }
  return selection;
}

core::Result<std::string> downloadBiocRSF(getter::Command& output, getter::Downloader& engine,
                                          const std::string& manifest_url, const std::string& version_dir,
                                          const std::string& rsf_dir, const std::string& selection_key,
                                          const metadata::BioconductorVersion& version) {
  const Options& options = GetOptions();
  const Say say(output, options.quiet);
  const std::string& v = version.Version;
  // The version text becomes part of file names, so it must be one path component.
  CORE_TRY(util::CheckPathComponent(v));

  say(fmt::format("Downloading {} checkpoint index", v));
  // The index skips the cache and is fetched one file at a time, so every run sees the current
  // checkpoint list.
  const std::vector<getter::Download> index_request = {
      {.URL = fmt::format("{}/{}/checkpoints.json", manifest_url, v),
       .SkipCache = true,
       .MaxBytes = kMaxDocumentBytes}};
  CORE_TRY(
      getter::Failures(engine.Download(index_request, version_dir, 1, options.retries, options.verbose)));
  say(fmt::format("Checkpoint {} index downloads complete", v));
  CORE_ASSIGN_OR_RETURN(const metadata::CheckpointIndex index,
                        metadata::ReadCheckpointIndex(fs::path(version_dir) / "checkpoints.json"));
  // An index with no checkpoints has nothing to fetch.
  if (index.Checkpoints.empty()) return core::fail("no checkpoints found");

  say(fmt::format("Downloading {} checkpoint", v));
  const std::string& id = index.Checkpoints.back().Id;
  // The id becomes part of a file name and comes from the downloaded index, so it is checked the
  // same way.
  if (auto checked = util::CheckPathComponent(id); !checked) {
    return core::fail(
        core::wrapf(checked.error(), "{} in the Bioconductor {} checkpoint index", checked.error(), v));
  }
  // For example, version "3.19" with id "7" gives "3.19.7.rsf" and "3.19.7.rsf.sha256.txt".
  const std::string name = fmt::format("{}.{}.rsf", v, id);
  const std::string sidecar = name + ".sha256.txt";
  // A full mirror takes the published sidecar on every run; a narrowed one
  // keeps the sidecar of its own subset, which the key makes current.
  const std::vector<getter::Download> requests = {{.URL = fmt::format("{}/rsf/{}", manifest_url, name),
                                                   .FileName = name,
                                                   .SelectionKey = selection_key,
                                                   .MaxBytes = kMaxSnapshotFileBytes},
                                                  {.URL = fmt::format("{}/rsf/{}", manifest_url, sidecar),
                                                   .SkipCache = selection_key.empty(),
                                                   .FileName = sidecar,
                                                   .SelectionKey = selection_key,
                                                   .MaxBytes = kMaxTextFileBytes}};
  // verify_sidecars checks the snapshot file against its sidecar. On failure the message is
  // printed, subject to quiet, and the same error is returned.
  if (auto failed = getter::Failures(runBatch(output, engine, requests, rsf_dir, /*verify_sidecars=*/true));
      !failed) {
    say("Checkpoint downloads complete with some errors: " + failed.error().message());
    return core::fail(failed.error());
  }
  say(fmt::format("Checkpoint {} downloads complete", v));
  // Callers use the id to find "<version>.<id>.rsf" in rsf_dir.
  return id;
}

core::Result<std::unique_ptr<rsf::CRANSnapshotReader>> newLocalCRANReader(const std::string& path) {
  auto reader = rsfgraph::newCRANSnapshotReader(path, rsfformat::Naming::kByCaller);
  // The error is wrapped with the path so callers can tell which file failed.
  if (!reader) {
    return core::fail(
        core::wrapf(reader.error(), "unable to read the CRAN manifest at {}: {}", path, reader.error()));
  }
  return reader;
}

}  // namespace cmd
