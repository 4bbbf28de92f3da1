/*
 * Implements `validate cran`. validateRTree checks the tree with the CRAN layout; the command then
 * requires the major version's checkpoints.json and checks the rsf snapshot checksums before
 * printing the found line. With --packages it reports checkpoint file counts, and only when that
 * step returns true does reportPackages look at the package data. reportPackages flags every empty
 * package directory and passes the data directory's entries to a SourceCheck rooted at
 * v4/<major>/packages; "Found all expected packages" is printed only when both checks pass.
 */
#include "cmd/zelv-offline-downloader/validate/validate_cran.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/validate/validate.hpp"
#include "cmd/zelv-offline-downloader/validate/validate_r.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

// The package data below "data": every package directory must hold files,
// and every snapshot-details file must have the sources it names in
// v4/<major>/packages.
core::Status reportPackages(getter::Command& out, const RTree& tree, const fs::path& data) {
  // Unlike the Bioconductor check, which uses readDirIfExists, a failure from readDir here ends
  // the command.
  CORE_ASSIGN_OR_RETURN(const std::vector<DirEntry> entries, readDir(data));
  bool complete = true;
  for (const DirEntry& entry : entries) {
    // Only directories are package directories; other entries still go to CheckDataDir below.
    if (!entry.directory) continue;
    CORE_ASSIGN_OR_RETURN(const std::vector<DirEntry> files, readDir(data / entry.name));
    // An empty package directory is reported and the loop goes on, so every empty one is named.
    if (files.empty()) {
      out.Println(fmt::format("The package '{}' has no files", entry.name));
      complete = false;
    }
  }
  SourceCheck sources(out, tree.destination / "v4" / tree.major / "packages");
  // Sources are checked even after an empty directory was found, so both kinds of problem appear
  // in one run.
  sources.CheckDataDir(data, entries);
  if (complete && sources.Complete()) out.Println("Found all expected packages");
  return {};
}

core::Status cranDirectories(const fs::path& destination, const std::string& major) {
  // CRAN directories are checked from the destination's root, unlike Bioconductor's, which sit
  // below bioc.
  return validateCRANDirectories(destination.string(), "v4/" + major);
}

core::Status runValidateCRAN(const cli::Command& command) {
  CommandOutput out(command);
  CORE_ASSIGN_OR_RETURN(const RTree tree, validateRTree(out, {.kind = manifest::KindCRAN,
                                                              .manifest_root = "manifest/v4",
                                                              .directories = cranDirectories}));
  const fs::path root = tree.destination / "manifest/v4" / tree.major;
  // checkpoints.json is required whether or not --packages is given.
  CORE_TRY(validateFile((root / "checkpoints.json").string()));
  CORE_TRY(validateSnapshotChecksums(root / "rsf"));
  out.Println("Found all expected directories and snapshots");
  // Without --packages the run ends here with success.
  if (!GetOptions().packages) return {};

  CORE_ASSIGN_OR_RETURN(const bool counted, reportCheckpointFiles(out, root / "rsf", cranCheckpointKey));
  // A false answer ends the run without the package report, still with success.
  if (!counted) return {};
  return reportPackages(out, tree, root / "data");
}

}  // namespace

void RegisterValidateCRAN(cli::Command& validate) {
  cli::Command& cran = validate.AddCommand({
      .use = "cran",
      .short_text =
          "Validates that all snapshots and directories required to run Kavel Wendry in an air-gapped "
          "environment are present",
      .run = [](cli::Command& command, const std::vector<std::string>&) { return runValidateCRAN(command); },
  });
  // The help text for the version flag comes from ZelvVersionHelp, while Bioconductor passes its
  // own.
  AddValidateRFlags(cran, ZelvVersionHelp());
}

}  // namespace cmd
