#pragma once

#include <memory>

#include "config/configuration.hpp"
#include "config/process.hpp"

namespace config::testing {

// While it lives, the process starts with no published configuration; the one
// published before comes back afterwards.
class ScopedPublication {
 public:
  ScopedPublication() : saved_(GetConfig()) { SetConfig(nullptr); }
  ~ScopedPublication() { SetConfig(saved_); }
  ScopedPublication(const ScopedPublication&) = delete;
  ScopedPublication& operator=(const ScopedPublication&) = delete;

  std::shared_ptr<const Configuration> Published() const { return GetConfig(); }
  void Publish(Configuration config) { SetConfig(std::make_shared<const Configuration>(std::move(config))); }

 private:
  std::shared_ptr<const Configuration> saved_;
};

}  // namespace config::testing
