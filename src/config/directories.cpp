#include "internal/directories.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <system_error>
#include <thread>

#include "config/configuration.hpp"

namespace config {
namespace {

constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kFirstWait{500};
constexpr double kGrowth = 1.5;
constexpr double kJitter = 0.5;
constexpr std::chrono::milliseconds kLongestWait{60000};

core::Status makeDirectories(const std::filesystem::path& path, std::filesystem::perms permissions) {
  std::error_code ec;
  std::filesystem::path built;
  for (const std::filesystem::path& part : path) {
    built /= part;
    if (std::filesystem::exists(built, ec)) {
      continue;
    }
    if (!std::filesystem::create_directory(built, ec) && ec) {
      return core::fail("mkdir {}: {}", built.string(), ec.message());
    }
    std::filesystem::permissions(built, permissions, ec);
    if (ec) {
      return core::fail("chmod {}: {}", built.string(), ec.message());
    }
  }
  return {};
}

}  // namespace

const slog::Logger& configLogger(const Configuration& config) { return config.logger_; }

core::Status createDirectory(std::string_view name, const std::filesystem::path& path, const slog::Logger& logger,
                             const std::function<core::Status()>& create) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(std::filesystem::status(path, ec));
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return core::fail("stat {}: {}", path.string(), ec.message());
  }
  if (exists) {
    logger.Info("using directory", "name", std::string(name), "path", path.string());
    return {};
  }
  logger.Info("creating directory", "name", std::string(name), "path", path.string());
  return create();
}

core::Status createDataDirectory(const Configuration& config, std::string_view name,
                                 const std::filesystem::path& path, std::filesystem::perms permissions) {
  std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> jitter(1 - kJitter, 1 + kJitter);
  std::chrono::duration<double, std::milli> wait = kFirstWait;
  core::Status last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    last = createDirectory(name, path, configLogger(config), [&] { return makeDirectories(path, permissions); });
    if (last || attempt == kAttempts) {
      break;
    }
    const std::chrono::duration<double, std::milli> pause = wait * jitter(random);
    std::this_thread::sleep_for(std::min<std::chrono::duration<double, std::milli>>(pause, kLongestWait));
    wait *= kGrowth;
  }
  return last;
}

}  // namespace config
