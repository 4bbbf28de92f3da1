#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "slog/logger.hpp"

namespace config {

class Configuration;

// The record's logger.
const slog::Logger& configLogger(const Configuration& config);

// Logs "using directory" when the path exists (of any kind), else "creating
// directory" and runs `create`; a failure to examine the path is returned.
core::Status createDirectory(std::string_view name, const std::filesystem::path& path, const slog::Logger& logger,
                             const std::function<core::Status()>& create);

// Waits between attempts; the real one sleeps.
using BackoffSleep = std::function<void(std::chrono::milliseconds)>;
void sleepFor(std::chrono::milliseconds wait);

// createDirectory with the record's logger, making the directory and its parents
// with the permission bits; tried up to four times, waiting 500 ms, then 1.5 times
// longer each time (randomised by half either way, at most 60 s).
core::Status createDataDirectory(const Configuration& config, std::string_view name,
                                 const std::filesystem::path& path, std::filesystem::perms permissions,
                                 const BackoffSleep& sleep = sleepFor);

// Adds the missing permission bits to the path's own, logging
// "updating permissions for directory" when it changes them.
core::Status ensureDirectoryPermissions(const Configuration& config, const std::filesystem::path& path,
                                        std::filesystem::perms permissions);

// The path with $NAME and ${NAME} replaced by the variables' values, relative
// to the project root unless absolute. When it must exist and does not, the
// error "The file '<path>' (resolved to <resolved>) does not exist." comes with it.
struct ResolvedFile {
  std::string path;
  std::optional<core::Error> missing;
};
ResolvedFile resolveFile(std::string_view path, bool must_exist);

}  // namespace config
