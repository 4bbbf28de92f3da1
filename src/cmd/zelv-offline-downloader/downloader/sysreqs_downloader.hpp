#pragma once

#include <string>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/progress.hpp"

namespace getter {

// Fetches the system-requirements bundle into <destination>/sysreqs/<schema>,
// keeping each earlier file beside it as "<name>.backup" and restoring those when
// the batch fails.
struct DefaultSysreqsDownloader {
  getter::Command& Cmd;
  getter::Downloader& Downloader;
  bool Verbose = false;
  bool Quiet = false;
  int Retries = 0;
  ProgressBarFunc ProgressBar;

  core::Status DownloadSysreqs(const std::string& base_url, const std::string& destination,
                               const std::string& schema);
};

}  // namespace getter
