#pragma once

#include <string>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"

namespace getter {

// Fetches the list of supported distributions into <destination>/distros/<schema>.
struct DefaultDistrosDownloader {
  getter::Command& Cmd;
  getter::Downloader& Downloader;
  bool Verbose = false;
  bool DryRun = false;
  int Retries = 0;

  // Prints its start and end lines even when quiet; a dry run sends no request
  // and creates nothing.
  core::Status Download(const std::string& base_url, const std::string& version,
                        const std::string& destination);
};

}  // namespace getter
