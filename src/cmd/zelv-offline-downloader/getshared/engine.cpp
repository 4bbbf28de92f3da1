#include "cmd/zelv-offline-downloader/getshared/engine.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"

namespace cmd {

// The engine lives as long as the process: at exit the system closes its
// connections and takes back its memory at once, where destroying it would
// take them down one by one.
getter::Downloader& initDownloader() {
  static getter::CachedDownloader* const engine = [] {
    const Options& options = GetOptions();
    getter::ClientOptions client{
        .bounds = {.time_limit = std::chrono::minutes(options.download_time_limit)},
        .proxy = options.outbound_proxy,
    };
    return new getter::CachedDownloader(std::move(client), options.cache ? options.destination : std::string());
  }();
  return *engine;
}

}  // namespace cmd
