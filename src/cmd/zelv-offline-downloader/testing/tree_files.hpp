#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// What the end-to-end tests read of the trees they compare, and the lines
// every get command prints for the shared downloads.
namespace cmd::testing {

inline constexpr char kDistrosLines[] =
    "Downloading the list of supported platforms\n"
    "Supported platforms download complete\n";
inline constexpr char kVulnsLines[] =
    "Downloading vulnerabilities database\n"
    "Vulnerabilities downloads complete\n";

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
