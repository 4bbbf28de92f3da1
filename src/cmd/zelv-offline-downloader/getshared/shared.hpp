#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace cmd {

// The offline record "offline_<source>.json" that tells the server which data a
// destination holds.
struct OfflineVersion {
  std::string KWYVersion;       // "kwy_version": this build's version
  std::string ManifestVersion;  // "manifest_version", such as v4/<major>
  std::string ManifestType;     // "manifest_type": the source name as given
  std::string LastUpdate;       // "last_update": local time, RFC 3339
};

// The most bytes read into memory of a short text (a version text, a checksum
// sidecar) and of a document (an index, a catalogue): far above any real one,
// so that a broken or hostile server cannot exhaust memory or disk.
inline constexpr int64_t kMaxTextFileBytes = 4096;
inline constexpr int64_t kMaxDocumentBytes = 256 * 1024 * 1024;
// The most bytes a streamed file may have when no size is known for it: a
// snapshot file (the largest take some hundred MB) and a vulnerability file.
// Package files have the engine's own cap.
inline constexpr int64_t kMaxSnapshotFileBytes = int64_t{8} << 30;
inline constexpr int64_t kMaxVulnsFileBytes = int64_t{4} << 30;

// The trimmed content of "version.txt" in `dir`; an empty one fails.
core::Result<std::string> readMajorVersion(const std::string& dir);

// The distributions schema for a server version: "v2" above 2025.04, else "v1";
// a version newer than this build fails.
core::Result<std::string> distrosVersion(std::string_view server_version);

// Creates "distros", "sysreqs" and "vulns" below the destination (mode 0700).
core::Status ensureDirectories(const std::string& destination);

// Writes the offline record of `source` into the destination option's
// directory, unless `dry_run`.
core::Status saveOfflineVersion(std::string_view source, std::string_view manifest_version, bool dry_run);

// Copies a regular file; the target is created (mode 0666) or truncated.
core::Status copyFile(const std::string& source, const std::string& target);

}  // namespace cmd
