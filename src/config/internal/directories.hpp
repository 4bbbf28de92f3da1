#pragma once

#include <filesystem>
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

// createDirectory with the record's logger, making the directory and its parents
// with the permission bits; tried up to four times, waiting 500 ms, then 1.5 times
// longer each time (randomised by half either way, at most 60 s).
core::Status createDataDirectory(const Configuration& config, std::string_view name,
                                 const std::filesystem::path& path, std::filesystem::perms permissions);

}  // namespace config
