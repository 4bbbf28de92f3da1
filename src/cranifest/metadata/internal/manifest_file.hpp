#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "jsondec/jsondec.hpp"

namespace metadata {

// The bytes of a manifest file, refused beyond a size far above any real
// manifest (a few thousand checkpoints, some dozens of versions).
core::Result<std::string> readManifest(const std::filesystem::path& path);

// `cause` told about the file at `path`: "unable to decode <path>: <cause>".
core::Error decodeError(const std::filesystem::path& path, const core::Error& cause);

// Reads the JSON document in the file at `path` and hands it to
// `decode(const jsondec::Json&) -> core::Status`; a document that does not
// parse or decode fails with decodeError.
template <class Decode>
core::Status readJSONManifest(const std::filesystem::path& path, Decode decode) {
  CORE_ASSIGN_OR_RETURN(const std::string bytes, readManifest(path));
  const auto document = jsondec::Parse(bytes);
  const core::Status decoded = document ? decode(*document) : core::Status(std::unexpected(document.error()));
  if (!decoded) {
    return core::fail(decodeError(path, decoded.error()));
  }
  return {};
}

}  // namespace metadata
