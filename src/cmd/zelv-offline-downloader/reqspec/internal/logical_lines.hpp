#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace reqspec {

// One logical line of a requirements file and the physical line it starts on,
// counted from 1.
struct LogicalLine {
  std::string text;
  int number = 0;

  bool operator==(const LogicalLine&) const = default;
};

// The logical lines of a requirements file: comments removed and each line
// trimmed; a line ending in "\" continues on the next one, joined by one blank;
// blank lines dropped, so a blank or comment-only line also ends a
// continuation. A line longer than the line reader takes fails the read with
// an error that begins "<name>:<line number>: ".
core::Result<std::vector<LogicalLine>> logicalLines(std::istream& in, std::string_view name);

}  // namespace reqspec
