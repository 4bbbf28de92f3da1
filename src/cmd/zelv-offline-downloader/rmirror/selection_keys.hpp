#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmd/zelv-offline-downloader/reqspec/parsed_requirements.hpp"
#include "core/error.hpp"
#include "timetext/timetext.hpp"

// Which --since window is in force, which snapshot dates a run skips, and the
// selection keys the download engine keeps beside what a CRAN or Bioconductor
// run narrows, so that a rerun with the same selection reuses those files and
// one with another selection fetches them again.
namespace cmd {

// The --since flag's date when `since_flag` is non-empty (a malformed one
// fails), else the requirements file's directive, else none.
core::Result<std::optional<timetext::Time>> effectiveSinceWindow(std::string_view since_flag,
                                                                 const reqspec::ParsedRequirements& parsed);

// The snapshot-file key shared by get cran and get bioconductor: empty without
// a requirements file and --since text; else "since=<text as typed>", then with
// a requirements file "|filein=<SHA-256 of its bytes>".
core::Result<std::string> rsfSelectionKey(const std::string& requirements_path, std::string_view since_flag);

// The snapshot-file key of get cran: the shared key, then with a requirements
// file "|bioc-snapshot=<comments>" for non-empty --bioc-snapshot pin comments,
// then "|bioc=<SHA-256 of the combined text>" when a line of the file is a
// --for-bioconductor directive.
core::Result<std::string> rsfSelectionKeyCRAN(const std::string& requirements_path,
                                              std::string_view since_flag,
                                              std::string_view bioc_snapshot_comments);

// The requirements file of get cran, combined with its --for-bioconductor files
// and parsed: "unable to read requirements file <path>: ..." or "unable to
// parse requirements file <path>: ..." when it cannot be.
core::Result<reqspec::ParsedRequirements> parseCRANRequirementsFile(const std::string& path);

// Writes the side file that records what selected a CRAN subset: the combined
// requirements text, then the --bioc-snapshot pin comments on lines of their own.
core::Status saveExpandedRequirements(const std::string& requirements_path, const std::string& target,
                                      std::string_view bioc_snapshot_comments);

// The requirements file of get bioconductor in its own part and the part its
// --for-cran files give: "unable to read requirements file <path>: ..." or
// "unable to parse requirements file <path>: ..." when it cannot be read.
core::Result<reqspec::ParsedRequirements> parseBiocFileIn(const std::string& path);

// Writes the side file that records what selected a Bioconductor subset: the
// file with each --for-cran line expanded into a comment and the CRAN lines.
core::Status saveExpandedBiocRequirements(const std::string& requirements_path, const std::string& target);

// The snapshot-file key of get bioconductor: the shared key, then, when the
// file names CRAN files, "|cran=<SHA-256 of their combined text>" and the CRAN
// checkpoint that resolves them ("|cran-checkpoint=<id>", when given), so a new
// CRAN checkpoint narrows the file again.
core::Result<std::string> rsfSelectionKeyBioc(const std::string& requirements_path, std::string_view since_flag,
                                              std::string_view cran_checkpoint = {});

// The key of every snapshot-details file: empty without a window, else
// "since=YYYY-MM-DD".
std::string snapshotJSONSelectionKey(std::optional<timetext::Time> window);

// Whether a snapshot date lies outside the dates a run fetches: before the
// starting bound, or after the ending bound. Bounds are Unix seconds of dates
// at midnight UTC; without a starting bound nothing is outside.
bool outsideSnapshotDates(timetext::Time date, std::optional<std::int64_t> starting,
                          std::optional<std::int64_t> ending);

}  // namespace cmd
