#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/hash.hpp"

// What the end-to-end tests read of the trees they compare.
namespace cmd::testing {

inline std::string Sha256Hex(std::string_view bytes) {
  util::Sha256Hasher hasher;
  hasher.Update(bytes);
  return fmt::format("{:02x}", fmt::join(hasher.Finish(), ""));
}

// Every regular file below `dir`, relative to it, sorted.
inline std::vector<std::string> FilesBelow(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), dir).string());
  }
  std::ranges::sort(files);
  return files;
}

}  // namespace cmd::testing
