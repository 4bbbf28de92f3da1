#pragma once

#include <memory>
#include <stop_token>
#include <thread>

// Re-reading the configuration while the server runs.
namespace config {

// Re-reads the file, the environment and the flags into a copy of the published
// configuration, checks what may change, publishes the copy and starts the
// reload callbacks; when `wait`, returns after they have all returned. A copy
// that fails is dropped with an ERROR record and the previous configuration
// stays. With nothing published yet, it only logs.
void ReloadConfig(bool wait);

// The task that reloads on every hang-up signal. Starting it blocks the signal
// in the calling thread, and so in every thread started after it: call it
// first at start-up. The task and the callbacks it started are stopped and
// joined when this is destroyed; the signal stays blocked.
class ReloadWatcher {
 public:
  ReloadWatcher();
  ~ReloadWatcher();
  ReloadWatcher(const ReloadWatcher&) = delete;
  ReloadWatcher& operator=(const ReloadWatcher&) = delete;

 private:
  std::jthread task_;
};

}  // namespace config
