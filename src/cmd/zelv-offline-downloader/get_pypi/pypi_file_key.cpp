/*
 * Builds a package file's object key by joining name and digest with "@", then path-escaping and
 * key-escaping it.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_file_key.hpp"

#include <fmt/format.h>

#include "util/escape.hpp"

namespace cmd {

std::string pypiPackageFileKey(std::string_view file_name, std::string_view sha256) {
  return util::S3KeyEscape(util::RFC3986PathEscape(fmt::format("{}@{}", file_name, sha256)));
}

}  // namespace cmd
