#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"

// Small helpers shared by the engine's tests and the command package's tests.
namespace getter::testing {

// A Command that keeps the lines it is given.
class RecordingCommand final : public Command {
 public:
  void Println(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  std::vector<std::string> Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace getter::testing
