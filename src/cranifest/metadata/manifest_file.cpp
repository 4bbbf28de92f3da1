/*
 * Reads a manifest's bytes through core::read_file under a size cap, and wraps decode failures so
 * the message starts with the file's path.
 */
#include "internal/manifest_file.hpp"

#include "core/file.hpp"

namespace metadata {

core::Result<std::string> readManifest(const std::filesystem::path& path) {
  constexpr std::uintmax_t kMaxManifestBytes = 256 * 1024 * 1024;
  return core::read_file(path, kMaxManifestBytes);
}

core::Error decodeError(const std::filesystem::path& path, const core::Error& cause) {
  return core::wrapf(cause, "unable to decode {}: {}", path.string(), cause);
}

}  // namespace metadata
