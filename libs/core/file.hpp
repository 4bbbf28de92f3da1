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

// The document in the file at `path` (read as read_file reads it), decoded by
// decode(std::string_view) -> Result<T>. Every error names the file once:
// read_file's as they stand, decode's as "<path>: <error>".
template <class Decode>
auto read_document(const std::filesystem::path& path, std::uintmax_t max_bytes, Decode&& decode)
    -> decltype(decode(std::string_view())) {
  CORE_ASSIGN_OR_RETURN(const std::string content, read_file(path, max_bytes));
  auto decoded = decode(std::string_view(content));
  if (!decoded) return fail(InFile(path.string(), std::move(decoded).error()));
  return decoded;
}

}  // namespace core
