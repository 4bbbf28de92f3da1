/*
 * Builds the selection keys kept beside CRAN and Bioconductor snapshot files, reads and writes
 * requirements files with their cross-repository directives folded in, and decides which --since
 * window and snapshot dates apply. rsfSelectionKey is the shared base: the CRAN and Bioconductor
 * variants call it first and return it unchanged when it fails or no requirements path was given.
 * Only with a path do they append further fields. The combining, splitting and parsing helpers
 * re-wrap their failures with the path, so callers see "unable to read requirements file <path>:
 * ..." or "unable to parse ...".
 */
#include "cmd/zelv-offline-downloader/rmirror/selection_keys.hpp"

#include <chrono>


#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/reqspec/r_requirements.hpp"
#include "cmd/zelv-offline-downloader/reqspec/since.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "requirements/rfiles.hpp"
#include "util/hash.hpp"

namespace cmd {

namespace {

core::Result<std::string> readRequirements(const std::string& path) {
  // Only the file's own bytes are read, with the size bounded by kMaxDocumentBytes. Files it
  // includes are not read, so the filein hash changes only when this file itself changes.
  return core::read_file(path, kMaxDocumentBytes);
}

// Whether a line of the file, not of the files it includes, is a
// --for-bioconductor directive.
bool namesBioconductor(std::string_view text) {
  // Scans line by line without copying. For example, "   --for-bioconductor 3.20 bioc.txt" trims
  // to a line whose first word is the directive, so the result is true.
  while (!text.empty()) {
    // On the last line without a newline, end is npos and substr(0, npos) takes the rest of the
    // text.
    const std::size_t end = text.find('\n');
    const std::string_view line = core::trim_space(text.substr(0, end));
    // When the line has no whitespace, find_first_of gives npos and the whole line is compared. So
    // a bare "--for-bioconductor" matches, but "--for-bioconductorX" does not.
    if (line.substr(0, line.find_first_of(" \t\v\f\r")) == "--for-bioconductor") return true;
    // At the last line the whole remainder is dropped, which empties the text and ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return false;
}

// The cause is kept as the wrapped error and is also printed after the path.
core::Error unreadable(const std::string& path, const core::Error& cause) {
  return core::wrapf(cause, "unable to read requirements file {}: {}", path, cause);
}

// The requirements file with its --for-bioconductor (CRAN) or --for-cran
// (Bioconductor) files folded in.
core::Result<std::string> combineRequirementsFile(const std::string& path, requirements::FileType type) {
  // A failure here becomes "unable to read requirements file <path>: ..." even when the file that
  // failed is one the directive names. The tests check this with a missing bioc file.
  auto combined = requirements::combineFile(path, type, false);
  if (!combined) return core::fail(unreadable(path, combined.error()));
  return combined;
}

core::Result<std::string> combineCRANFile(const std::string& path) {
  return combineRequirementsFile(path, requirements::FileType::kCRAN);
}

core::Result<requirements::BioconductorFile> splitBiocFile(const std::string& path) {
  // The result carries the file's own text, the text its --for-cran files give, and origins for
  // each part.
  auto parts = requirements::SplitForCRAN(path);
  if (!parts) return core::fail(unreadable(path, parts.error()));
  return parts;
}

}  // namespace

core::Result<reqspec::ParsedRequirements> parseCRANRequirementsFile(const std::string& path) {
  // The assembled text and its origins go to ParseCRAN together. Read and parse failures get
  // different messages.
  auto assembled = requirements::assembleFile(path, requirements::FileType::kCRAN, false);
  if (!assembled) return core::fail(unreadable(path, assembled.error()));
  auto parsed = reqspec::ParseCRAN(assembled->text, assembled->origins);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "unable to parse requirements file {}: {}", path, parsed.error()));
  }
  return parsed;
}

core::Result<reqspec::ParsedRequirements> parseBiocFileIn(const std::string& path) {
  CORE_ASSIGN_OR_RETURN(const requirements::BioconductorFile parts, splitBiocFile(path));
  // The Bioconductor parser gets its own lines and the CRAN lines separately.
  auto parsed = reqspec::ParseBioc(parts.own, parts.cran, parts.own_origins, parts.cran_origins);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "unable to parse requirements file {}: {}", path, parsed.error()));
  }
  return parsed;
}

core::Status saveExpandedBiocRequirements(const std::string& requirements_path, const std::string& target) {
  CORE_ASSIGN_OR_RETURN(const std::string text,
                        combineRequirementsFile(requirements_path, requirements::FileType::kBioconductor));
  // Written atomically, so a reader sees either the old side file or the whole new one.
  return getter::WriteFileAtomically(target, text, 0666);
}

core::Result<std::string> rsfSelectionKeyBioc(const std::string& requirements_path, std::string_view since_flag,
                                              std::string_view cran_checkpoint) {
  auto key = rsfSelectionKey(requirements_path, since_flag);
  // With no file, the key is "since=<flag>" or empty, and no CRAN part can apply.
  if (!key || requirements_path.empty()) return key;
  // This reads the file a second time, now split, after rsfSelectionKey hashed its raw bytes.
  CORE_ASSIGN_OR_RETURN(const requirements::BioconductorFile parts, splitBiocFile(requirements_path));
  // Without CRAN lines the key equals the shared key.
  if (parts.cran.empty()) return key;
  *key += "|cran=" + util::Sha256Hex(parts.cran);
  // The checkpoint is added only after a CRAN hash, so without CRAN lines it never affects the
  // key.
  if (!cran_checkpoint.empty()) *key += fmt::format("|cran-checkpoint={}", cran_checkpoint);
  return key;
}

core::Result<std::optional<timetext::Time>> effectiveSinceWindow(std::string_view since_flag,
                                                                 const reqspec::ParsedRequirements& parsed) {
  std::optional<timetext::Time> flag;
  // An empty flag means the flag is unset rather than invalid. Non-empty text that ParseSince
  // rejects, such as "6m" in the tests, fails the call.
  if (!since_flag.empty()) {
    CORE_ASSIGN_OR_RETURN(flag, reqspec::ParseSince(since_flag));
  }
  // ResolveSince gets both candidates. The tests show the flag wins over parsed.Since.
  return reqspec::ResolveSince(flag, parsed.Since);
}

core::Result<std::string> rsfSelectionKey(const std::string& requirements_path, std::string_view since_flag) {
  // No file and no flag give an empty key, which compares equal only to another unselected run.
  if (requirements_path.empty() && since_flag.empty()) return std::string();
  // The flag text is kept as typed. For example, "2024-01-01" with no file gives
  // "since=2024-01-01", and a file with no flag gives "since=|filein=<64 hex digits>".
  std::string key = fmt::format("since={}", since_flag);
  if (!requirements_path.empty()) {
    CORE_ASSIGN_OR_RETURN(const std::string bytes, readRequirements(requirements_path));
    key += "|filein=" + util::Sha256Hex(bytes);
  }
  return key;
}

core::Result<std::string> rsfSelectionKeyCRAN(const std::string& requirements_path,
                                              std::string_view since_flag,
                                              std::string_view bioc_snapshot_comments) {
  auto key = rsfSelectionKey(requirements_path, since_flag);
  if (!key || requirements_path.empty()) return key;
  // The comments are appended raw, newlines included. So a different pin changes the key even when
  // the requirements file is unchanged.
  if (!bioc_snapshot_comments.empty()) *key += fmt::format("|bioc-snapshot={}", bioc_snapshot_comments);
  CORE_ASSIGN_OR_RETURN(const std::string bytes, readRequirements(requirements_path));
  // Only the file's own lines are checked. A directive reached through an included file adds no
  // bioc hash.
  if (!namesBioconductor(bytes)) return key;
  CORE_ASSIGN_OR_RETURN(const std::string combined, combineCRANFile(requirements_path));
  *key += "|bioc=" + util::Sha256Hex(combined);
  return key;
}

core::Status saveExpandedRequirements(const std::string& requirements_path, const std::string& target,
                                      std::string_view bioc_snapshot_comments) {
  CORE_ASSIGN_OR_RETURN(std::string text, combineCRANFile(requirements_path));
  if (!bioc_snapshot_comments.empty()) {
    // A separator is added only when needed. For example, "a" becomes "a\n" before the comments,
    // while empty text or text already ending in '\n' is left as it is.
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += bioc_snapshot_comments;
  }
  return getter::WriteFileAtomically(target, text, 0666);
}

std::string snapshotJSONSelectionKey(std::optional<timetext::Time> window) {
  // Unlike rsfSelectionKey, the date is formatted from the parsed time. Any spelling of the same
  // day therefore gives the same "since=YYYY-MM-DD".
  return window ? "since=" + timetext::FormatDate(*window) : std::string();
}

bool outsideSnapshotDates(timetext::Time date, std::optional<std::int64_t> starting,
                          std::optional<std::int64_t> ending) {
  // Without a starting bound, the ending bound is ignored too.
  if (!starting) return false;
  const std::int64_t seconds = date.Seconds().time_since_epoch().count();
  // A date equal to the starting bound is inside. Only strictly earlier seconds are outside.
  if (seconds < *starting) return true;
  // The ending bound is inclusive, like the starting one.
  return ending && seconds > *ending;
}

}  // namespace cmd
