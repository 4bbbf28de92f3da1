#include "cmd/zelv-offline-downloader/getshared/engine.hpp"

#include <memory>

#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"

namespace cmd {

getter::Downloader& initDownloader() {
  static const std::unique_ptr<getter::CachedDownloader> engine = [] {
    const Options& options = GetOptions();
    getter::ClientOptions client{
        .bounds = {.time_limit = std::chrono::minutes(options.download_time_limit)},
        .proxy = options.outbound_proxy,
    };
    return std::make_unique<getter::CachedDownloader>(std::move(client),
                                                      options.cache ? options.destination : std::string());
  }();
  return *engine;
}

}  // namespace cmd
