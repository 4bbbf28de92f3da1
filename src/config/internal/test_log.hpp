#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "slog/logger.hpp"

namespace config::testing {

// Takes over the default logger while it lives and keeps each record as
// "LEVEL message key=value ...".
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() const;

 private:
  class Handler;
  std::shared_ptr<Handler> handler_;
  slog::Logger previous_;
};

}  // namespace config::testing
