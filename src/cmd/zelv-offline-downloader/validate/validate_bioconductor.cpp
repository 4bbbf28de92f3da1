/*
 * Implements `validate bioconductor`. runValidateBioconductor first has validateRTree check the
 * tree with the Bioconductor layout and yield its destination and major version. It then checks
 * that major version's config, version list and snapshot checksums, and only then prints the found
 * line. With --packages it also reports checkpoint file counts and runs reportPackages, which
 * walks the version list through one shared SourceCheck. Every name taken from the list reaches
 * the file system only through joinListedPath, and binary cells are reported last either way.
 */
#include "cmd/zelv-offline-downloader/validate/validate_bioconductor.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/rmirror/bioc_rsf.hpp"
#include "cmd/zelv-offline-downloader/validate/validate.hpp"
#include "cmd/zelv-offline-downloader/validate/validate_r.hpp"
#include "cranifest/metadata/bioc_versions.hpp"
#include "requirements/text.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

// Also named in the failure for an unsafe name read from this file.
constexpr char kVersionList[] = "bioconductor.json";

// Whether something is at `path`; a failure to tell is returned.
core::Result<bool> isPresent(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  // Unlike validatePresent, absence is an answer here and not a failure, so callers can treat a
  // missing version or type as expected.
  if (errno == ENOENT) return false;
  return core::fail(getter::SystemError("stat", path, errno));
}

// `dir` joined with a name from the version list, checked segment by segment
// (repository types such as "data/annotation" are paths).
core::Result<fs::path> joinListedPath(const fs::path& dir, std::string_view name) {
  fs::path joined = dir;
  // "data/annotation" is checked as "data" and then "annotation"; "../../x" fails at its first
  // "..", reported as an unsafe component in bioconductor.json.
  for (const std::string_view segment : requirements::splitAll(name, '/')) {
    if (auto checked = util::CheckPathComponent(segment); !checked) {
      return core::fail(core::wrapf(checked.error(), "{} in {}", checked.error(), kVersionList));
    }
    joined /= segment;
  }
  return joined;
}

// The versions of the version list newest first, each checked and its
// repository types, with the sources their snapshot details name. A version
// that was never mirrored is passed over.
core::Status reportPackages(getter::Command& out, const fs::path& major_dir) {
  CORE_ASSIGN_OR_RETURN(const auto listed, metadata::ReadBioconductorVersions(major_dir / kVersionList));
  // The {"all"} selection keeps every listed version; the versions are copied into a slice so they
  // can be sorted.
  CORE_ASSIGN_OR_RETURN(const BiocSelection selection, validateBiocVersions(listed, {"all"}));
  metadata::BioconductorVersionSlice versions;
  for (const auto& [text, version] : selection) versions.biocversions.push_back(version);
  versions.Sort();

  // One SourceCheck spans every version, so its final Complete answer covers the sources of all of
  // them.
  SourceCheck sources(out, major_dir / "packages");
  for (const metadata::BioconductorVersion& version : versions.biocversions) {
    CORE_ASSIGN_OR_RETURN(const fs::path version_dir, joinListedPath(major_dir, version.Version));
    // A version directory that cannot be examined is skipped like an absent one, whereas a type
    // directory that cannot be examined below fails the command.
    if (auto mirrored = isPresent(version_dir); !mirrored || !*mirrored) continue;
    // A mirrored version without checkpoints.json stops the whole command with a failure.
    CORE_TRY(validateFile((version_dir / "checkpoints.json").string()));
    std::vector<std::string> missing_types;
    for (const std::string& type : version.Types) {
      CORE_ASSIGN_OR_RETURN(const fs::path type_dir, joinListedPath(version_dir, type));
      CORE_ASSIGN_OR_RETURN(const bool present, isPresent(type_dir));
      // A missing type directory, or one without a data directory, is only listed, because a
      // requirements-limited download leaves such types out.
      if (!present) {
        missing_types.push_back(type);
        continue;
      }
      CORE_ASSIGN_OR_RETURN(const auto entries, readDirIfExists(type_dir / "data"));
      if (!entries) {
        missing_types.push_back(type);
        continue;
      }
      sources.CheckDataDir(type_dir / "data", *entries);
    }
    if (!missing_types.empty()) {
      // For example: "Bioconductor 3.20: no packages were downloaded for books."
      out.Println(
          fmt::format("Bioconductor {}: no packages were downloaded for {}. This is expected when a "
                      "requirements file selects only some packages.",
                      version.Version, fmt::join(missing_types, ", ")));
    }
  }
  if (sources.Complete()) out.Println("Found all expected packages");
  return {};
}

core::Status biocDirectories(const fs::path& destination, const std::string& major) {
  // Bioconductor directories are checked below destination/bioc, with "v5/<major>" naming the
  // layout.
  return validateBiocDirectories((destination / "bioc").string(), "v5/" + major);
}

core::Status runValidateBioconductor(const cli::Command& command) {
  CommandOutput out(command);
  CORE_ASSIGN_OR_RETURN(const RTree tree, validateRTree(out, {.kind = manifest::KindBioconductor,
                                                              .manifest_root = "bioc/manifest/v5",
                                                              .directories = biocDirectories}));
  const fs::path major_dir = tree.destination / "bioc/manifest/v5" / tree.major;
  // config.yaml and the version list must both exist before any snapshot is examined.
  CORE_TRY(validateFile((major_dir / "config.yaml").string()));
  CORE_TRY(validateFile((major_dir / kVersionList).string()));
  // A snapshot file that does not match its sidecar fails here, so nothing is printed.
  CORE_TRY(validateSnapshotChecksums(major_dir / "rsf"));
  out.Println("Found all expected directories and snapshots");
  if (GetOptions().packages) {
    // The version list, not the checkpoint files, says which sources to check.
    CORE_TRY(reportCheckpointFiles(out, major_dir / "rsf", biocCheckpointKey));
    // This runs even when reportCheckpointFiles found a wrong file count, because CORE_TRY drops
    // its bool; the CRAN command stops at that point instead.
    CORE_TRY(reportPackages(out, major_dir));
  }
  // Binary cells are reported with or without --packages; datasetIsClosure's answer about the rsf
  // directory decides how their counts are worded.
  return reportBinaryCells(out, tree.destination, datasetIsClosure(major_dir / "rsf"));
}

}  // namespace

void RegisterValidateBioconductor(cli::Command& validate) {
  // The run callback ignores positional arguments; all input comes from flags.
  cli::Command& bioconductor = validate.AddCommand({
      .use = "bioconductor",
      .short_text =
          "Validates that all Bioconductor snapshots and directories required to run Kavel Wendry in an "
          "air-gapped environment are present",
      .run = [](cli::Command& command,
                const std::vector<std::string>&) { return runValidateBioconductor(command); },
  });
  AddValidateRFlags(bioconductor, "Your version of Kavel Wendry, e.g., 2021.09.0");
}

}  // namespace cmd
