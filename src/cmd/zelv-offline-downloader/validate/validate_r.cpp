/*
 * Checks an R download destination for the validate commands. validateRTree checks the flags,
 * makes the destination absolute, reads the major version, and confirms the directory layout,
 * system requirements and distributions, returning an RTree for the later checks. Those later
 * checks only print what they find. reportCheckpointFiles groups the files of an rsf directory by
 * a key function, SourceCheck looks up each package digest named in details files once in the
 * packages directory, and reportBinaryCells counts the listed binaries of each platform index.
 * Listings go through readDirIfExists, which tells a missing directory apart from one that cannot
 * be opened.
 */
#include "cmd/zelv-offline-downloader/validate/validate_r.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/rmirror/binaries.hpp"
#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"
#include "cmd/zelv-offline-downloader/validate/validate.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "requirements/text.hpp"
#include "rsf/types/details.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

// A checkpoint group that holds a file with this suffix expects 3 files instead of 2, and a
// directory holding one is reported as a closure dataset.
constexpr std::string_view kRequirementsSuffix = ".rsf.requirements.txt";
// A sidecar "<name>.sha256.txt" is checked against "<name>" only when that file is also present.
constexpr std::string_view kSidecarSuffix = ".sha256.txt";
// For "manifest-abc-v3.json" the key is "abc", which also names the directory bin/abc that is
// searched for that index's binaries.
constexpr std::string_view kBindexPrefix = "manifest-";
constexpr std::string_view kBindexSuffix = "-v3.json";

// An optional sign and decimal digits that fit in 64 bits.
bool isBase10Integer(std::string_view text) {
  // The sign is stripped before parsing, so "-7" is read as the magnitude 7. This is why the limit
  // below allows INT64_MAX + 1, the magnitude of INT64_MIN.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  // A lone sign is empty after stripping and fails here, and any non-digit character is rejected
  // before from_chars runs.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::uint64_t value = 0;
  // from_chars reports result_out_of_range beyond 64 bits, so a 20-digit name such as
  // "99999999999999999999" gets no key.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() &&
         value <= static_cast<std::uint64_t>(INT64_MAX) + 1;
}

// Tests the directories in order; the first failure is the result.
core::Status validateDirs(std::initializer_list<fs::path> dirs) {
  // CORE_TRY returns the first failing status, so directories after a missing one are not
  // examined.
  for (const fs::path& dir : dirs) CORE_TRY(validateDir(dir.string()));
  return {};
}

// A directory check of the destination: its failure is printed and becomes the
// fixed failure of an incomplete destination.
core::Status requireDirectories(getter::Command& out, const core::Status& found) {
  // A success passes through unchanged. A failure prints its specific message and is replaced, so
  // the caller always gets ErrDestinationIncomplete whichever directory was missing.
  if (found) return {};
  out.Println(found.error().message());
  return core::fail(ErrDestinationIncomplete());
}

// The binary index of a platform key that a file name in "bindex" gave.
core::Result<BindexResult> readCellIndex(const fs::path& destination, const std::string& key) {
  // The key comes from a file name found on disk, so it must pass util::CheckPathComponent before
  // it is joined into a path.
  CORE_TRY(util::CheckPathComponent(key));
  return readBindexFile((destination / bindexPath(key)).string());
}

}  // namespace

core::Status validateCRANDirectories(const std::string& destination, const std::string& manifest) {
  // For destination "/d" and manifest "v4/7", this checks /d/manifest/v4/7, then its rsf and data,
  // then /d/v4/7/packages, which sits outside the manifest tree.
  const fs::path root = fs::path(destination) / "manifest" / manifest;
  return validateDirs({root, root / "rsf", root / "data", fs::path(destination) / manifest / "packages"});
}

core::Status validateBiocDirectories(const std::string& bioc, const std::string& manifest) {
  const fs::path root = fs::path(bioc) / "manifest" / manifest;
  // Here the packages directory sits inside the manifest directory, and there is no data
  // directory.
  return validateDirs({root, root / "rsf", root / "packages"});
}

core::Status validateSysreqsDirectory(const std::string& destination, const std::string& schema) {
  return validateDir((fs::path(destination) / "sysreqs" / schema).string());
}

void AddValidateRFlags(cli::Command& command, const std::string& zelv_version_help) {
  Options& options = GetOptions();
  cli::FlagSet& flags = command.flags();
  flags.String("destination", &options.destination, "", "The destination to download files.");
  flags.String("zelv-version", &options.server_version, "", zelv_version_help);
  flags.Bool("packages", &options.packages, false, "Optionally validate that all packages are present");
}

core::Result<RTree> validateRTree(getter::Command& out, const RTreeChecks& checks) {
  Options& options = GetOptions();
  // Both flags are required and are checked before any file access, so a missing flag is reported
  // instead of a path error.
  if (options.destination.empty()) {
    return core::fail("Please specify the download destination using the --destination flag");
  }
  if (options.server_version.empty()) {
    return core::fail("Please specify the Kavel Wendry version using the --zelv-version flag");
  }
  // The server version must be supported for this manifest kind before it is used below to derive
  // the distros schema.
  CORE_TRY(manifest::ServerVersionSupported(options.server_version, checks.kind));
  // This rewrites options.destination in place, so the RTree and any later reader of the options
  // see the absolute path.
  CORE_TRY(makeDestinationAbsolute(options.destination));
  RTree tree{.destination = options.destination, .major = {}};
  const fs::path manifest_root = tree.destination / checks.manifest_root;
  // The major version read from version.txt under the manifest root becomes part of every
  // directory path checked afterwards.
  CORE_ASSIGN_OR_RETURN(tree.major, readMajorVersion(manifest_root.string()));
  // A major version that is not a single path component fails here, and the error names the
  // version.txt file it came from.
  if (auto checked = util::CheckPathComponent(tree.major); !checked) {
    return core::fail(
        core::wrapf(checked.error(), "{} in {}", checked.error(), (manifest_root / "version.txt").string()));
  }
  // The command's own directories are checked first, then sysreqs/v1. Either one missing prints
  // its path and fails as an incomplete destination.
  CORE_TRY(requireDirectories(out, checks.directories(tree.destination, tree.major)));
  CORE_TRY(requireDirectories(out, validateSysreqsDirectory(tree.destination.string(), "v1")));
  // The distros schema comes from the server version, so validateDistros looks under
  // distros/<schema>.
  CORE_ASSIGN_OR_RETURN(const std::string schema, distrosVersion(options.server_version));
  CORE_TRY(validateDistros(tree.destination.string(), schema));
  return tree;
}

core::Status validateSnapshotChecksums(const fs::path& rsf_dir) {
  // A missing rsf directory is a failure here, because readDir reports it as ENOENT.
  CORE_ASSIGN_OR_RETURN(const std::vector<DirEntry> entries, readDir(rsf_dir));
  // A sorted set gives a name-ordered walk and a quick lookup of the file that each sidecar
  // covers.
  std::set<std::string> files;
  for (const DirEntry& entry : entries) {
    if (!entry.directory) files.insert(entry.name);
  }
  for (const std::string& name : files) {
    if (!name.ends_with(kSidecarSuffix)) continue;
    // For example, "20240301.rsf.sha256.txt" checks "20240301.rsf". A sidecar whose file is absent
    // is skipped without failing.
    const std::string checked = name.substr(0, name.size() - kSidecarSuffix.size());
    if (files.contains(checked)) CORE_TRY(validateChecksum((rsf_dir / checked).string()));
  }
  return {};
}

std::optional<std::string> cranCheckpointKey(const std::vector<std::string_view>& parts) {
  // The key is the first dot-separated part alone, so "20240301.rsf", its sidecar and its
  // requirements file all share the key "20240301".
  if (parts.empty() || !isBase10Integer(parts[0])) return std::nullopt;
  return std::string(parts[0]);
}

std::optional<std::string> biocCheckpointKey(const std::vector<std::string_view>& parts) {
  // At least three parts are needed. "3.19.20240301.rsf" gives "3.19.20240301", and because the
  // second part is not checked, "3.x.20240301" also passes.
  if (parts.size() < 3 || !isBase10Integer(parts[0]) || !isBase10Integer(parts[2])) return std::nullopt;
  return fmt::format("{}", fmt::join(parts.begin(), parts.begin() + 3, "."));
}

core::Result<std::optional<std::vector<DirEntry>>> readDirIfExists(const fs::path& dir) {
  std::vector<DirEntry> entries;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  // increment(error) reports failures instead of throwing, and the loop stops at the first error.
  // Entries collected before that error are dropped when the error is handled below.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code type_error;
    // If the type query fails, is_directory returns false, so the entry is listed as a file rather
    // than failing the whole listing.
    entries.push_back({.name = it->path().filename().string(), .directory = it->is_directory(type_error)});
  }
  // Only a missing directory maps to none. Every other open or iteration error fails with the path
  // and the errno value.
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;
  if (error) return core::fail(getter::SystemError("open", dir, error.value()));
  return entries;
}

core::Result<std::vector<DirEntry>> readDir(const fs::path& dir) {
  CORE_ASSIGN_OR_RETURN(auto entries, readDirIfExists(dir));
  // Callers that require the directory get the same kind of open failure as for any other error,
  // carrying ENOENT.
  if (!entries) return core::fail(getter::SystemError("open", dir, ENOENT));
  return std::move(*entries);
}

core::Result<bool> reportCheckpointFiles(getter::Command& out, const fs::path& rsf_dir,
                                         const CheckpointKey& key) {
  // The tally for one checkpoint: how many files it has, and whether any of them is a requirements
  // list.
  struct Group {
    int files = 0;
    bool requirements = false;
  };
  // std::map keeps the checkpoints sorted, so the count report below comes out in key order.
  std::map<std::string, Group> groups;
  CORE_ASSIGN_OR_RETURN(const std::vector<DirEntry> entries, readDir(rsf_dir));
  for (const DirEntry& entry : entries) {
    if (entry.directory) continue;
    // The key function decides the grouping. A name it rejects is printed and left out of every
    // group.
    const std::optional<std::string> checkpoint = key(requirements::splitAll(entry.name, '.'));
    if (!checkpoint) {
      out.Println("unknown file " + entry.name);
      continue;
    }
    Group& group = groups[*checkpoint];
    ++group.files;
    group.requirements = group.requirements || entry.name.ends_with(kRequirementsSuffix);
  }
  for (const auto& [checkpoint, group] : groups) {
    // A group expects 3 files when any member ends in ".rsf.requirements.txt", otherwise 2. A
    // wrong count is only printed and never fails.
    const int expected = group.requirements ? 3 : 2;
    if (group.files != expected) {
      out.Println(fmt::format(
          "The number of files for checkpoint '{}' is invalid. It's currently {}, but it should be {}.",
          checkpoint, group.files, expected));
    }
  }
  // The result is true when at least one file got a key, whether or not any count was wrong.
  return !groups.empty();
}

void SourceCheck::CheckDataDir(const fs::path& dir, const std::vector<DirEntry>& entries) {
  for (const DirEntry& entry : entries) {
    // Each entry with a ".json" extension is read as a snapshot-details file, and all other
    // entries are ignored.
    if (fs::path(entry.name).extension() == ".json") CheckDetails(dir / entry.name);
  }
}

void SourceCheck::CheckDetails(const fs::path& file) {
  // Reading is capped at kMaxDocumentBytes. A read or parse failure is counted as unreadable and
  // ends the check of this file.
  auto text = core::read_file(file, kMaxDocumentBytes);
  if (!text) {
    out_.Println(fmt::format("Some errors occurred during download: {}", text.error()));
    ++unreadable_;
    return;
  }
  auto details = rsftypes::ParseSnapshotDetails(*text);
  if (!details) {
    out_.Println(
        fmt::format("Some errors occurred during download: {} - {}", file.string(), details.error()));
    ++unreadable_;
    return;
  }
  // Current and archived packages are checked in the same way.
  for (const auto* list : {&details->Current, &details->Archived}) {
    for (const rsftypes::CheckpointPackageDetails& entry : *list) {
      // A digest names a file below the packages directory only when it is one.
      if (!isSha256(entry.Sha256Sum)) {
        out_.Println(fmt::format("Some errors occurred during download: {} - invalid SHA-256 {}",
                                 file.string(), core::quote(entry.Sha256Sum)));
        ++unreadable_;
        continue;
      }
      // insert returns false for a digest already looked up, so a source named by several details
      // files is looked up and reported at most once.
      if (!checked_.insert(entry.Sha256Sum).second) continue;
      // The expected file is <packages_dir>/<sha256>.tar.gz. A missing one is printed and counted,
      // which makes Complete() false.
      if (auto found = validateFile((packages_dir_ / (entry.Sha256Sum + ".tar.gz")).string()); !found) {
        out_.Println(found.error().message());
        ++missing_;
      }
    }
  }
}

bool datasetIsClosure(const fs::path& dir) {
  // Any listing failure, including a missing directory, gives false instead of an error.
  auto entries = readDir(dir);
  return entries && std::ranges::any_of(*entries, [](const DirEntry& entry) {
           return !entry.directory && entry.name.ends_with(kRequirementsSuffix);
         });
}

core::Status reportBinaryCells(getter::Command& out, const fs::path& destination, bool closure) {
  // A missing bindex directory means there is nothing to report and is a success, while other
  // listing errors fail.
  CORE_ASSIGN_OR_RETURN(const auto entries, readDirIfExists(destination / "bindex"));
  if (!entries) return {};
  std::vector<std::string> keys;
  for (const DirEntry& entry : *entries) {
    const std::string_view name = entry.name;
    // The length check requires a non-empty key, so "manifest--v3.json" is skipped.
    if (!entry.directory && name.size() > kBindexPrefix.size() + kBindexSuffix.size() &&
        name.starts_with(kBindexPrefix) && name.ends_with(kBindexSuffix)) {
      keys.emplace_back(
          name.substr(kBindexPrefix.size(), name.size() - kBindexPrefix.size() - kBindexSuffix.size()));
    }
  }
  std::ranges::sort(keys);
  for (const std::string& key : keys) {
    const auto index = readCellIndex(destination, key);
    // An index that cannot be read is printed and skipped, so the remaining keys are still
    // reported.
    if (!index) {
      out.Println(fmt::format("Could not read the binary index for {}: {}", key, index.error()));
      continue;
    }
    // A binary is "<ash>" and an extension: the directory is listed once and
    // searched for each name. One that cannot be listed holds none.
    std::vector<std::string> files;
    // A listing error and a missing directory both leave the list empty, so every indexed binary
    // then counts as absent.
    if (auto listed = readDirIfExists(destination / "bin" / key); listed && *listed) {
      for (DirEntry& entry : **listed) files.push_back(std::move(entry.name));
    }
    // After sorting, lower_bound finds the first name not less than "<ash>.". If that name starts
    // with the stem, a file for that hash exists whatever its extension, and each manifest entry
    // counts at most once.
    std::ranges::sort(files);
    int present = 0;
    for (const auto& [ash, etag] : index->Manifest) {
      const std::string stem = ash + ".";
      const auto candidate = std::ranges::lower_bound(files, stem);
      if (candidate != files.end() && candidate->starts_with(stem)) ++present;
    }
    const auto indexed = index->Manifest.size();
    // The closure message gives no "of N", because the index covers the whole platform while this
    // dataset holds only selected packages.
    out.Println(closure
                    ? fmt::format("Binaries for {}: {} present. This dataset contains packages selected by "
                                  "--file-in and their dependencies. The published binary index contains {} "
                                  "entries for this platform, including packages outside this dataset.",
                                  key, present, indexed)
                    : fmt::format("Binaries for {}: {} of {} present.", key, present, indexed));
  }
  return {};
}

}  // namespace cmd
