#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "core/error.hpp"
#include "openvsx/models/records.hpp"

// What get openvsx and validate openvsx build on: the extension list, its
// closure over dependencies and extension packs, the newest version, the file
// names of a build, and the rewritten manifest.
namespace cmd {

// The build of an extension that runs on every platform.
inline constexpr char kUniversal[] = "universal";

// Namespace "." name, in the case the manifest has them.
std::string extensionId(const models::ExtensionSummary& extension);

// The extensions of a manifest by lower-cased id (namespace "." name); of two
// with the same id, the later one.
using ExtensionLookup = std::unordered_map<std::string, const models::ExtensionSummary*>;

ExtensionLookup buildExtensionLookup(std::span<const models::ExtensionSummary> extensions);

// The distinct ids of an extension list file, lower-cased, in order of first
// appearance: one id per line, trimmed; empty lines and lines beginning with
// "#" are skipped. A line may hold 64 KiB.
core::Result<std::vector<std::string>> parseExtensionList(const std::string& path);

// The requested ids and, breadth first, the dependencies and extension-pack
// members of the newest version of each (ids compared in lower case), in the
// order they were reached. Ids the manifest does not know stay in the result
// with a warning line and are not expanded; every id reached is printed on its
// first road.
std::vector<std::string> resolveExtensionDeps(getter::Command& command,
                                              std::span<const std::string> requested,
                                              const ExtensionLookup& lookup);

// The asset file names requested for every version of the extension (the
// signatures of its builds come on top): package.json, extension.vsixmanifest,
// the readme, changelog and licence (default names where the manifest gives
// none), the icon when it names one, and publickey.
std::vector<std::string> assetNames(const models::ExtensionSummary& extension);

// Names from the manifest become directories and file names: fails on the
// first namespace, name, version, platform or asset name that cannot be one
// path component, with `unsafe path component "<name>" in extension "<id>" of
// <manifest>`.
core::Status checkPathNames(std::span<const models::ExtensionSummary> extensions, std::string_view manifest);

// The newest version, stable ones preferred; none when there are no versions.
const models::ExtensionVersion* findLatestVersion(const models::ExtensionSummary& extension);

// "<namespace>.<name>-<version>.vsix" for the build "universal" (compared
// exactly), else "<namespace>.<name>-<version>@<platform>.vsix"; likewise
// ".sigzip" for its signature.
std::string vsixFilename(std::string_view ns, std::string_view name, std::string_view version,
                         std::string_view platform);
std::string sigzipFilename(std::string_view ns, std::string_view name, std::string_view version,
                           std::string_view platform);

// A byte count for people, 1 KB being 1024 bytes: "1023 B", "1.5 KB", "1.0 MB".
std::string humanSize(std::int64_t bytes);

// The manifest record of an extension. Its latest version and time are those
// of findLatestVersion, or the ones it was read with when it has no versions.
models::RSFExtensionRecord extensionToRSFRecord(const models::ExtensionSummary& extension);

// The extensions of the manifest file at `path`: "failed to read RSF manifest:
// <cause>" or "failed to parse RSF manifest: <cause>" when it cannot be had.
core::Result<std::vector<models::ExtensionSummary>> readManifestFile(const std::string& path);

// Writes the manifest of the extensions, in order, to `path` (mode 0640; no
// extensions give an empty file), then its checksum sidecar. The path holds
// its old content until the new one is complete.
core::Status regenOpenVSXRSF(const std::string& path, std::span<const models::ExtensionSummary> extensions);

}  // namespace cmd
