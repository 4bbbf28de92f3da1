/*
 * Writes SHA-256 checksum sidecars, either computing the digest or taking a known one, and reads
 * the fixed-width keys of a snapshots array from a format reader that is positioned at them.
 */
#include "cmd/zelv-offline-downloader/getshared/rsf_files.hpp"

#include <fmt/ranges.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "util/hash.hpp"

namespace cmd {

core::Status createSha256File(const std::string& path) {
  CORE_ASSIGN_OR_RETURN(const util::Sha256Digest digest, util::ComputeSha256(path));
  return writeSha256SidecarFile(path, digest);
}

core::Status writeSha256SidecarFile(const std::string& path, const util::Sha256Digest& digest) {
  // Each digest byte is formatted as two lower-case hex digits and joined with no separator, so
  // the sidecar holds no line end.
  return getter::WriteFileAtomically(path + ".sha256.txt", fmt::format("{:02x}", fmt::join(digest, "")), 0666);
}

core::Result<std::vector<std::string>> readSnapshotNames(std::int64_t count, std::int64_t width,
                                                         rsfformat::Reader& reader,
                                                         rsfformat::ByteSource& src) {
  std::vector<std::string> names;
  // A count of zero or less returns an empty list; the first failing read stops the loop, and its
  // error is returned.
  for (std::int64_t i = 0; i < count; ++i) {
    auto name = reader.ReadFixedStringField(width, src);
    if (!name) {
      return core::fail(core::wrapf(name.error(), "error reading snapshot name: {}", name.error()));
    }
    names.emplace_back(*name);
    // Skips the 4-byte length after each key, so that src stands at the next key.
    CORE_TRY(reader.Discard(4, src));
  }
  return names;
}

}  // namespace cmd
