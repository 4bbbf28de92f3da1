#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace config {

class Configuration;

// An operation run after a successful reload with the newly published configuration.
using ReloadCallback = std::function<void(const Configuration& published)>;

// The process-wide list of reload callbacks, guarded for concurrent use.
void registerReloadCallback(ReloadCallback callback);
void clearReloadCallbacks();
std::size_t reloadCallbackCount();
// The callbacks registered so far, in order.
std::vector<ReloadCallback> reloadCallbacks();

}  // namespace config
