#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace util {

// The sentinel of every refused path component.
const core::Error& ErrUnsafePathComponent();

// Nothing when `name` can be one path component below a directory: not empty, not
// "." or "..", and without "/", "\" or NUL (so never absolute). Otherwise the error
// `unsafe path component "<name>"`, wrapping ErrUnsafePathComponent(). Names that
// come from the network are checked with it before they steer a path.
core::Status CheckPathComponent(std::string_view name);

// `dir` joined with the checked component `name`.
core::Result<std::filesystem::path> JoinPathComponent(const std::filesystem::path& dir,
                                                      std::string_view name);

}  // namespace util
