#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace core {

// The whole content of the file at `path`. A file of more than `max_bytes` is
// refused ("<path> is larger than <max_bytes> bytes") before or while it is read,
// so that no document, however crafted, makes the program hold more than the
// caller meant to. Other failures read "open <path>: <reason>" or
// "read <path>: <reason>".
Result<std::string> read_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

}  // namespace core
