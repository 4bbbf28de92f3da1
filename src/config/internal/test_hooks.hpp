#pragma once

#include <memory>
#include <mutex>

#include "config/configuration.hpp"
#include "internal/hooks.hpp"

namespace config::testing {

// While it lives, the configuration's hooks publish into it and every other
// hook keeps its stand-in unless a test replaces it; the previous hooks come
// back afterwards.
class ScopedHooks {
 public:
  ScopedHooks() : saved_(hooks()) {
    hooks().getConfig = [this] {
      const std::lock_guard lock(mutex_);
      return published_;
    };
    hooks().setConfig = [this](std::shared_ptr<const Configuration> config) {
      const std::lock_guard lock(mutex_);
      published_ = std::move(config);
    };
  }
  ~ScopedHooks() { hooks() = saved_; }
  ScopedHooks(const ScopedHooks&) = delete;
  ScopedHooks& operator=(const ScopedHooks&) = delete;

  std::shared_ptr<const Configuration> Published() const { return hooks().getConfig(); }
  void Publish(Configuration config) {
    hooks().setConfig(std::make_shared<const Configuration>(std::move(config)));
  }

 private:
  Hooks saved_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Configuration> published_;
};

}  // namespace config::testing
