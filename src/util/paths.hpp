#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace util {

// The shortest path naming the same file by purely lexical processing, with "/"
// the only separator: repeated separators collapse, "." elements go, ".." removes
// the element before it (and at the root, itself); the empty path gives ".".
std::string CleanPath(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when all are empty.
std::string JoinPath(std::string_view first, std::string_view second);

// Whether `path` lies at or below `root`, comparing cleaned paths. An absolute
// path against a relative root (or the reverse) cannot be compared and fails.
core::Result<bool> PathContains(std::string_view root, std::string_view path);

// Whether something (a directory too) exists at the path: false without error
// when it does not, false with the error when asking fails.
core::Result<bool> FileExists(const std::filesystem::path& path);

}  // namespace util
