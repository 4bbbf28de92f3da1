#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"

namespace cmd::testing {

// A command's output kept line by line.
class PrintedLines final : public getter::Command {
 public:
  void Println(std::string_view text) override { lines.emplace_back(text); }

  std::vector<std::string> lines;
};

}  // namespace cmd::testing
