#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "core/error.hpp"

// The head of a manifest on the sync service, fetched again on every run: the
// major version of version.txt and the newest checkpoint of checkpoints.json.
namespace cmd {

// One document fetched into `dir` on one worker, whatever the local copy, with
// the option values' --retries.
core::Status fetchDocument(getter::Downloader& engine, const std::string& url, const std::filesystem::path& dir,
                           std::int64_t max_bytes);

// A name from the service that becomes a path component, checked first;
// `where` names the file it came from.
core::Status checkServiceName(std::string_view name, std::string_view where);

// The major version: version.txt fetched from `url` into `dir` and trimmed.
// `where` names the file in messages ("manifest/v4/version.txt").
core::Result<std::string> fetchMajorVersion(getter::Downloader& engine, const std::string& url,
                                            const std::filesystem::path& dir, std::string_view where);

// The id of the newest checkpoint, the last of checkpoints.json fetched from
// `url` into `dir`; "no checkpoints found" when it lists none.
core::Result<std::string> fetchNewestCheckpoint(getter::Downloader& engine, const std::string& url,
                                                const std::filesystem::path& dir);

}  // namespace cmd
