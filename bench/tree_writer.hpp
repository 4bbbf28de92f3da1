#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "testsupport/fakesync/cran_tree.hpp"

// Where the sample tree writers put a generated tree: each file at its served
// path below `root`, parents created. A file that cannot be written ends the
// program.
inline fakesync::PutFile WriteBelow(std::filesystem::path root) {
  return [root = std::move(root)](std::string_view path, std::string_view content) {
    const std::filesystem::path file = root / path;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (error || !out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      std::exit(1);
    }
  };
}
