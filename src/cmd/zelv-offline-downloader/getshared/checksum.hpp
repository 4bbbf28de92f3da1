#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "core/error.hpp"

namespace cmd {

// The failure of a checksum sidecar that does not hold a SHA-256 digest.
const core::Error& ErrMalformedSidecar();

// The digest of a ".sha256.txt" sidecar: 64 hexadecimal digits, surrounding
// white space ignored, returned in lower case.
core::Result<std::string> parseSha256Sidecar(std::string_view bytes);

// The digest that the sidecar at `path` holds; a malformed one is refused
// naming the sidecar: "<path>: malformed .rsf.sha256.txt sidecar: ...".
core::Result<std::string> readSha256Sidecar(const std::filesystem::path& path);

// Whether the SHA-256 of the file at `path` is `expected_digest` (white space
// and case ignored); a missing file is no match.
core::Result<bool> verifyLocalRSF(const std::string& path, std::string_view expected_digest);

// Runs a batch, then checks every file of it whose ".sha256.txt" sidecar is in
// the same batch against that sidecar. A file that does not match is fetched
// again with its sidecar; when it still does not match it is removed and its
// outcome becomes the failure "downloaded <name> does not match its published
// sha256 checksum".
core::Result<getter::BatchOutcome> downloadVerified(getter::Downloader& downloader,
                                                    std::span<const getter::Download> requests,
                                                    const std::string& dir, int concurrency, int retries,
                                                    bool verbose);

// Fetches a snapshot file and its sidecar into `dir` until the file matches the
// sidecar, making retries + 1 attempts with a back-off between them. A failure
// that no new fetch can mend (getter::FetchingAgainCannotHelp), such as a file
// of more than `max_bytes`, ends it at once.
core::Status downloadAndVerifyChecksummedRSF(getter::Downloader& downloader, const std::string& file_url,
                                             const std::string& sidecar_url, const std::string& dir,
                                             int retries, std::int64_t max_bytes = kMaxSnapshotFileBytes);

}  // namespace cmd
