#include "distros/refresh/refresher.hpp"

#include <shared_mutex>

#include <fmt/format.h>

#include "bytestream/bytestream.hpp"
#include "distros/refresh/distro_manifest_work.hpp"
#include "slog/logger.hpp"
#include "util/curl/curl.hpp"
#include "util/hash.hpp"
#include "util/redact.hpp"
#include "util/safepath.hpp"

namespace distros {
namespace {

using namespace std::chrono_literals;

// Far above any real distributions file.
constexpr std::size_t kMaxManifestBytes = 64 << 20;

// The tag of the distributions file last loaded by any catalogue of the process.
class LastDistrosETag {
 public:
  std::string Get() {
    const std::shared_lock lock(mu_);
    return tag_;
  }
  void Set(std::string tag) {
    const std::unique_lock lock(mu_);
    tag_ = std::move(tag);
  }

 private:
  std::shared_mutex mu_;
  std::string tag_;
};

LastDistrosETag& lastDistrosETag() {
  static LastDistrosETag tag;
  return tag;
}

// Closes a stream when the scope ends, whatever happens; a failure to close
// changes nothing of what was read.
struct CloseAtEnd {
  bytestream::ReadCloser* stream;
  ~CloseAtEnd() {
    if (stream != nullptr) {
      static_cast<void>(stream->Close());
    }
  }
};

// Waits until the stop is requested.
void waitForStop(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any never;
  std::unique_lock lock(mu);
  never.wait(lock, stop, [] { return false; });
}

}  // namespace

DistroListRefresher::DistroListRefresher(std::shared_ptr<DefaultDistroList> catalogue)
    : catalogue(std::move(catalogue)) {}

DistroListRefresher::~DistroListRefresher() = default;

std::shared_ptr<std::latch> DistroListRefresher::StartRefreshing(
    const context::Context& ctx, std::shared_ptr<const RefreshConfiguration> config,
    std::shared_ptr<hvcache::CacheProvider> cache, std::shared_ptr<NotificationQueue> notifications,
    std::shared_ptr<util::StopQueue> stop, ChangeRecorder recorder) {
  auto firstDone = std::make_shared<std::latch>(1);
  const util::curl::Bounds limits{.time_limit = 60s};
  std::vector<std::string> roots;
  for (std::string& location : config->FileStorageLocations()) {
    if (!location.empty()) {
      roots.push_back(std::move(location));
    }
  }
  syncgetter::GetterConfig getters{
      .credentials = config->CRANCredentials().value_or(syncgetter::HostCredentials{}),
      .allowedRoots = std::move(roots)};
  getters.Client = std::make_shared<syncgetter::HttpClient>(limits);
  auto head = std::make_shared<syncgetter::DefaultHttpHeadGetter>(getters);
  getters.Client = std::make_shared<syncgetter::HttpClient>(limits);
  auto get = std::make_shared<syncgetter::DefaultHttpGetEtagGetter>(getters);
  refreshOpts options{.Distros = std::move(config),
                      .Cache = std::move(cache),
                      .Head = std::move(head),
                      .Get = std::move(get),
                      .etagGetter = std::make_shared<etag::DefaultETagGetter>(24h, 16),
                      .recorder = std::move(recorder)};
  {
    const std::scoped_lock lock(refreshMu);
    opts = options;
  }
  const std::scoped_lock lock(tasksMu);
  tasks.emplace_back([this, ctx, options = std::move(options), firstDone,
                      notifications = std::move(notifications),
                      stop = std::move(stop)](std::stop_token destroyed) {
    runTask(std::move(destroyed), ctx, options, firstDone, notifications, stop);
  });
  return firstDone;
}

void DistroListRefresher::runTask(std::stop_token destroyed, const context::Context& ctx,
                                  const refreshOpts& options, const std::shared_ptr<std::latch>& firstDone,
                                  const std::shared_ptr<NotificationQueue>& notifications,
                                  const std::shared_ptr<util::StopQueue>& stop) {
  // However the task ends, nobody is left waiting for it.
  struct Release {
    std::latch* firstDone;
    util::StopQueue& stop;
    ~Release() {
      if (firstDone != nullptr) {
        firstDone->count_down();
      }
      stop.Acknowledge();
    }
  } release{firstDone.get(), *stop};
  try {
    refreshWithLog(ctx, options);
    std::exchange(release.firstDone, nullptr)->count_down();

    // Woken by the stop, or by the refresher going away.
    std::stop_source wake;
    const std::stop_callback onStop(stop->StopToken(), [&wake] { wake.request_stop(); });
    const std::stop_callback onDestroyed(destroyed, [&wake] { wake.request_stop(); });
    while (true) {
      auto next = notifications ? notifications->Pop(wake.get_token()) : std::nullopt;
      if (!next) {
        // A closed queue brings nothing more: only the stop is left to wait for.
        waitForStop(wake.get_token());
        return;
      }
      if (*next != nullptr && (*next)->Type() == kDistrosRefreshNotification) {
        refreshWithLog(ctx, options);
      }
    }
  } catch (const std::exception& err) {
    slog::Default().Error("Error in distro refresh loop", "error", std::string(err.what()));
  } catch (...) {
    slog::Default().Error("Error in distro refresh loop", "error", std::string("unknown exception"));
  }
}

void DistroListRefresher::refreshWithLog(const context::Context& ctx, const refreshOpts& options) {
  const slog::Logger logger = slog::Default();
  logger.Info("Checking for newly supported distributions and R versions");
  auto changed = refresh(ctx, options);
  if (!changed) {
    logger.Error("Error occurred while refreshing supported distributions and R versions", "error",
                 changed.error());
  } else if (*changed) {
    logger.Info("Updated supported distributions and R versions to latest");
  } else {
    logger.Info("Supported distributions and R versions already up-to-date");
  }
}

core::Result<bool> DistroListRefresher::refresh(const context::Context& ctx, const refreshOpts& options) {
  const std::scoped_lock lock(refreshMu);
  return refreshLocked(ctx, options);
}

core::Result<bool> DistroListRefresher::refreshLocked(const context::Context& ctx,
                                                      const refreshOpts& options) {
  CORE_ASSIGN_OR_RETURN(const std::string url, options.Distros->DistrosManifestURL());
  httpmsg::Response response;
  if (url.starts_with("file://")) {
    CORE_ASSIGN_OR_RETURN(response, options.Head->Head(ctx, url));
  } else {
    CORE_ASSIGN_OR_RETURN(response, options.Get->Get(ctx, url));
  }
  // Only the header counts here: the cache fetches the body when it lacks it.
  const CloseAtEnd closeResponse{response.body.get()};
  if (!url.starts_with("file://") && response.status_code != 200) {
    return core::fail(
        util::RedactedErrorf("unexpected HTTP status {} fetching {}", response.status_code, url));
  }
  const std::string tag = options.etagGetter->GetETag(&response);
  const std::string previousTag = lastDistrosETag().Get();

  const context::Context limited = ctx.WithTimeout(60s);
  const hvcache::ResolverSpec request{.Work =
                                          std::make_shared<metadata::DownloadDistroManifestWork>(url, tag)};
  // The tag comes from the network and names the cache's file.
  CORE_TRY(util::CheckPathComponent(request.Address()));
  CORE_ASSIGN_OR_RETURN(const auto cached, options.Cache->Get(limited, request).AsReader());
  const CloseAtEnd closeCached{cached.get()};
  auto bytes = bytestream::ReadAll(*cached, kMaxManifestBytes);
  auto loaded = bytes ? catalogue->UnmarshalJSON(*bytes) : core::Status(std::unexpected(bytes.error()));
  if (!loaded) {
    if (auto evicted = options.Cache->Uncache(limited, request); !evicted) {
      slog::Default().Error("errors encountered evicting malformed cached distro list", "etag", tag, "error",
                            loaded.error(), "error", evicted.error());
    }
    return std::unexpected(std::move(loaded).error());
  }
  const bool changed = tag != previousTag;
  loadedRef = util::Sha256Hex(*bytes);
  lastDistrosETag().Set(tag);
  if (options.recorder) {
    auto recorded = options.recorder(
        limited, [ref = loadedRef](const context::Context&) -> core::Result<std::string> { return ref; });
    if (!recorded) {
      return core::fail(core::wrapf(recorded.error(),
                                    "distro list updated, but recording the distros change log failed: {}",
                                    recorded.error()));
    }
  }
  return changed;
}

core::Status DistroListRefresher::ApplyChange(const context::Context& ctx, const std::string& reference) {
  const std::scoped_lock lock(refreshMu);
  if (reference == loadedRef || !opts) {
    return {};
  }
  refreshOpts unrecorded = *opts;
  unrecorded.recorder = nullptr;
  CORE_TRY(refreshLocked(ctx, unrecorded));
  if (loadedRef != reference) {
    slog::Default().Warn("Distro list fetched is not the one another node recorded; keeping it", "recorded",
                         reference, "loaded", loadedRef);
  }
  return {};
}

}  // namespace distros
