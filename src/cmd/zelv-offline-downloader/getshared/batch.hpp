#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"

namespace cmd {

// Prints through the running command unless --quiet.
class Say {
 public:
  Say(getter::Command& out, bool quiet) : out_(out), quiet_(quiet) {}
  void operator()(std::string_view text) const {
    if (!quiet_) out_.Println(text);
  }

 private:
  getter::Command& out_;
  bool quiet_;
};

// Runs one batch into `dir` beside the progress display, with the option
// values' --concurrency, --retries, --verbose and --quiet. With
// `verify_sidecars`, files whose ".sha256.txt" sidecar is in the batch are
// checked against it (see downloadVerified).
core::Result<getter::BatchOutcome> runBatch(getter::Command& output, getter::Downloader& engine,
                                            const std::vector<getter::Download>& requests,
                                            const std::filesystem::path& dir, bool verify_sidecars = false);

// The failures of a batch other than files the service does not have (404 or
// 403), one per line; what stopped the batch before any request.
core::Status failuresBesidesNotFound(const core::Result<getter::BatchOutcome>& outcome);

// The names in `dir`, read in one listing; none when it cannot be read. Files
// named by the digest of their content are current once there, since the
// engine only ever puts a whole body at its final path: a rerun with the cache
// on need not ask the service about those it finds here.
std::unordered_set<std::string> namesIn(const std::filesystem::path& dir);

}  // namespace cmd
