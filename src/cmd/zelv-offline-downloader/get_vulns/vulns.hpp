#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"

namespace cmd {

// Fetches the vulnerability database into the local "vulns" directory: the
// current major version, the ecosystem index of that version, then the data
// file and sidecar of each ecosystem in the index that `types` names (every
// one when `types` is empty). A dry run only prints its first line.
core::Status downloadVulns(getter::Command& command, getter::Downloader& downloader,
                           const std::string& base_url, const std::string& vulns_dir, bool dry_run,
                           const std::vector<std::string>& types);

// The base URL of get vulns: its own --base-url less one trailing "/", or the
// shared base URL when that leaves nothing.
std::string vulnsBaseURL(std::string_view vulns_base_url, std::string_view base_url);

// Adds `get vulns` to the get group.
void RegisterGetVulns(cli::Command& get);

}  // namespace cmd
