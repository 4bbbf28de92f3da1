/*
 * Keeps one process-wide list of reload callbacks behind a single mutex: registering appends,
 * clearing empties and counting reads the size. reloadCallbacks returns a copy, so callers run the
 * callbacks without holding the lock.
 */
#include "internal/reload_callbacks.hpp"

#include <mutex>
#include <vector>

namespace config {
namespace {

struct Callbacks {
  std::mutex mutex;
  std::vector<ReloadCallback> list;
};

Callbacks& callbacks() {
  static Callbacks instance;
  return instance;
}

}  // namespace

void registerReloadCallback(ReloadCallback callback) {
  const std::lock_guard lock(callbacks().mutex);
  callbacks().list.push_back(std::move(callback));
}

void clearReloadCallbacks() {
  const std::lock_guard lock(callbacks().mutex);
  callbacks().list.clear();
}

std::size_t reloadCallbackCount() {
  const std::lock_guard lock(callbacks().mutex);
  return callbacks().list.size();
}

std::vector<ReloadCallback> reloadCallbacks() {
  const std::lock_guard lock(callbacks().mutex);
  return callbacks().list;
}

}  // namespace config
