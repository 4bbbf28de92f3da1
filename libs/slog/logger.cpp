#include "slog/logger.hpp"

#include <mutex>

#include "slog/default_handler.hpp"
#include "slog/line_logger.hpp"

namespace slog {
namespace {

struct DefaultLogger {
  std::mutex mutex;
  Logger logger{std::make_shared<DefaultHandler>(StandardLineLogger())};
};

DefaultLogger& defaultLogger() {
  static DefaultLogger instance;
  return instance;
}

}  // namespace

Logger Default() {
  DefaultLogger& instance = defaultLogger();
  const std::scoped_lock lock(instance.mutex);
  return instance.logger;
}

void SetDefault(Logger logger) {
  DefaultLogger& instance = defaultLogger();
  const std::scoped_lock lock(instance.mutex);
  instance.logger = std::move(logger);
}

}  // namespace slog
