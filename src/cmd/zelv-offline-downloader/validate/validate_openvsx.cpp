/*
 * Implements `validate openvsx`. After the flag and server-version checks it walks
 * destination/openvsx/v1 in a fixed order: directories, the checkpoint index and its latest
 * checkpoint, that checkpoint's RSF file against its SHA-256 sidecar, the offline tracking file,
 * then the distros data. Progress lines go out through CommandOutput. Only with --packages does it
 * read the RSF manifest and count, per extension version, the absent VSIX file of each platform
 * build and the absent package.json asset. RegisterValidateOpenVSX binds the flags into the shared
 * Options that runValidateOpenVSX reads back.
 */
#include "cmd/zelv-offline-downloader/validate/validate_openvsx.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <span>

#include <fmt/ranges.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/get_openvsx/openvsx_manifest.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/validate/validate.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "manifest/version_check.hpp"
#include "openvsx/models/checkpoint_index.hpp"
#include "util/hash.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

constexpr char kOpenVSXExample[] =
    "  zelv-offline-downloader validate openvsx --destination=[/path/to/destination] --zelv-version=[Kavel "
    "Wendry version]\n"
    "  # validate that OpenVSX snapshots and VSIX packages are present\n"
    "  zelv-offline-downloader validate openvsx --destination=[/path/to/destination] --zelv-version=[Kavel "
    "Wendry version] --packages\n";

// Used both to build the index path and to name the file in path-component errors.
constexpr char kIndexName[] = "checkpoints_v2.json";

core::Status validateOpenVSXDirectories(const fs::path& root) {
  // The root is checked first, so a missing openvsx/v1 is reported rather than a missing assets
  // directory beneath it.
  CORE_TRY(validateDir(root.string()));
  return validateDir((root / "assets").string());
}

// The sidecar must hold the file's digest in lower case, white space around it aside.
core::Status validateSha256(const fs::path& file, const fs::path& sidecar) {
  // The sidecar is read with the text-file size cap; a read failure is wrapped and returned before
  // any hashing.
  auto content = core::read_file(sidecar, kMaxTextFileBytes);
  if (!content) {
    return core::fail(core::wrapf(content.error(), "failed to read SHA256 file: {}", content.error()));
  }
  const std::string_view expected = core::trim_space(*content);
  auto digest = util::ComputeSha256(file);
  if (!digest) {
    return core::fail(core::wrapf(digest.error(), "failed to compute SHA256: {}", digest.error()));
  }
  // Each digest byte becomes two lower-case hex digits, joined with no separator; bytes 0x0a, 0xff
  // give "0aff". A sidecar written in upper case therefore never matches.
  const std::string actual = fmt::format("{:02x}", fmt::join(*digest, ""));
  if (expected != actual) {
    return core::fail("SHA256 mismatch for {}: expected {}, got {}", file.filename().string(), expected,
                      actual);
  }
  return {};
}

// Only an answer that nothing is there counts as missing.
bool missing(const fs::path& path) {
  struct stat info {};
  // errno is read only when stat fails. Other failures, such as EACCES or ENOTDIR, count as
  // present and produce no "Missing" line.
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// The package of every build and the package.json of every version the
// manifest lists: each missing one is printed, then the count.
void reportPackages(getter::Command& output, const fs::path& root,
                    std::span<const models::ExtensionSummary> extensions) {
  // expected counts one VSIX per platform build plus one package.json per version. A version with
  // two platforms adds 3, and the final line's total includes those assets.
  int expected = 0;
  int absent = 0;
  for (const models::ExtensionSummary& extension : extensions) {
    const auto& [ns, name] = extension.Key;
    for (const models::ExtensionVersion& version : extension.Versions) {
      for (const models::PlatformBuild& build : version.Platforms) {
        ++expected;
        if (missing(root / "vsix" / ns / name / version.Version / build.Platform /
                    vsixFilename(ns, name, version.Version, build.Platform))) {
          output.Println(
              fmt::format("Missing VSIX: {}/{} {} ({})", ns, name, version.Version, build.Platform));
          ++absent;
        }
      }
      ++expected;
      if (missing(root / "assets" / ns / name / version.Version / "package.json")) {
        output.Println(fmt::format("Missing asset: {}/{} {} package.json", ns, name, version.Version));
        ++absent;
      }
    }
  }
  output.Println(absent == 0 ? fmt::format("Found all {} expected VSIX files", expected)
                             : fmt::format("Missing {} of {} expected VSIX files", absent, expected));
}

core::Status runValidateOpenVSX(cli::Command& command) {
  const Options& options = GetOptions();
  // The destination is checked before the server version, so a missing flag is reported first.
  if (options.destination.empty()) {
    return core::fail("Please specify the download destination using the --destination flag");
  }
  CORE_TRY(manifest::ServerVersionSupported(options.server_version, manifest::KindOpenVSX));
  CommandOutput output(command);
  const fs::path destination = options.destination;
  const fs::path root = destination / "openvsx" / "v1";
  // A missing directory is printed to stdout and also returned as the command's error.
  if (auto found = validateOpenVSXDirectories(root); !found) {
    output.Println(found.error().message());
    return found;
  }

  const std::string index_path = (root / kIndexName).string();
  CORE_TRY(validateFile(index_path));
  CORE_ASSIGN_OR_RETURN(const std::string content, core::read_file(index_path, kMaxDocumentBytes));
  auto index = models::DecodeCheckpointIndex(content);
  if (!index) {
    return core::fail(core::wrapf(index.error(), "{} is not valid JSON: {}", index_path, index.error()));
  }
  // The latest checkpoint is joined into root to name the RSF files. It must therefore be
  // non-empty and a single path component, or the checks below could reach outside root.
  const std::string& checkpoint = index->Latest;
  if (checkpoint.empty()) {
    return core::fail("{} has no 'latest' checkpoint", index_path);
  }
  if (auto checked = util::CheckPathComponent(checkpoint); !checked) {
    return core::fail(core::wrapf(checked.error(), "{} in {}", checked.error(), kIndexName));
  }
  output.Println("Found checkpoint: " + checkpoint);

  const fs::path manifest_path = root / (checkpoint + ".rsf");
  const fs::path sidecar_path = root / (checkpoint + ".rsf.sha256.txt");
  if (auto found = validateFile(manifest_path.string()); !found) {
    return core::fail(core::wrapf(found.error(), "RSF manifest not found: {}", found.error()));
  }
  if (auto found = validateFile(sidecar_path.string()); !found) {
    return core::fail(core::wrapf(found.error(), "RSF SHA256 file not found: {}", found.error()));
  }
  // The checksum is verified before the tracking file and the distros are looked at, so a damaged
  // manifest stops the run early.
  CORE_TRY(validateSha256(manifest_path, sidecar_path));
  output.Println("RSF manifest SHA256 checksum verified");
  if (auto found = validateFile((destination / "offline_openvsx.json").string()); !found) {
    return core::fail(core::wrapf(found.error(), "offline tracking file not found: {}", found.error()));
  }
  CORE_ASSIGN_OR_RETURN(const std::string schema, distrosVersion(options.server_version));
  CORE_TRY(validateDistros(destination.string(), schema));
  output.Println("Found all expected directories and snapshots");
  // Without --packages the vsix directory and the manifest's contents are never examined.
  if (!options.packages) {
    return {};
  }

  if (auto found = validateDir((root / "vsix").string()); !found) {
    return core::fail(core::wrapf(found.error(), "VSIX directory not found: {}", found.error()));
  }
  if (auto found = validateDir((root / "assets").string()); !found) {
    return core::fail(core::wrapf(found.error(), "assets directory not found: {}", found.error()));
  }
  CORE_ASSIGN_OR_RETURN(const std::vector<models::ExtensionSummary> extensions,
                        readManifestFile(manifest_path.string()));
  // Names from the manifest become path components in reportPackages, so they are checked first.
  CORE_TRY(checkPathNames(extensions, manifest_path.filename().string()));
  // Missing packages are only printed; the command still returns success.
  reportPackages(output, root, extensions);
  return {};
}

}  // namespace

// The flags write into the shared Options. Only --zelv-version is marked required by the flag set;
// an empty --destination is caught in runValidateOpenVSX.
void RegisterValidateOpenVSX(cli::Command& validate) {
  Options& options = GetOptions();
  cli::Command& openvsx = validate.AddCommand({
      .use = "openvsx",
      .short_text =
          "Validates that all snapshots and directories required to run Kavel Wendry with OpenVSX in an "
          "air-gapped environment are present",
      .example = kOpenVSXExample,
      .run = [](cli::Command& command,
                const std::vector<std::string>&) { return runValidateOpenVSX(command); },
  });
  cli::FlagSet& flags = openvsx.flags();
  flags.String("destination", &options.destination, "", "The destination to validate.");
  flags.Bool("packages", &options.packages, false,
             "Optionally validate that VSIX files are present for extensions in the manifest");
  flags.String("zelv-version", &options.server_version, "", ZelvVersionHelp()).Required();
}

}  // namespace cmd
