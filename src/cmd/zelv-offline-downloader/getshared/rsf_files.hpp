#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/reader.hpp"
#include "util/hash.hpp"

namespace cmd {

// Writes the checksum sidecar of the file at `path`: `path` + ".sha256.txt",
// the 64 lower-case hexadecimal digits of its SHA-256 without a line end.
core::Status createSha256File(const std::string& path);

// The same sidecar for a file whose digest is known.
core::Status writeSha256SidecarFile(const std::string& path, const util::Sha256Digest& digest);

// The keys of the `count` elements of a keyed snapshots array, each a fixed
// string of `width` bytes followed by the element's 4-byte length, which is
// skipped; `src` stands at the first key.
core::Result<std::vector<std::string>> readSnapshotNames(std::int64_t count, std::int64_t width,
                                                         rsfformat::Reader& reader,
                                                         rsfformat::ByteSource& src);

}  // namespace cmd
