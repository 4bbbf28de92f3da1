#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "distros/distro_list.hpp"

namespace distros {

// How long the live fetch may wait: for a connection, and for the next byte
// once connected (the transfer is abandoned when less than 1 byte a second
// arrives for that long).
struct FetchLimits {
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};
};

// The catalogue of the live distributions file at `url`, every row enabled: one
// GET without retries, through the proxy of HTTP_PROXY or HTTPS_PROXY. A status
// other than 200 fails with "Response status - <code and reason>"; a transport
// failure or a file that does not decode fails with that error. Only the first
// JSON value of the body counts.
core::Result<std::shared_ptr<DefaultDistroList>> NewDistroListFromLatestManifest(
    const std::string& url, const FetchLimits& limits = {});

}  // namespace distros
