#pragma once

#include <istream>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace reqspec {

// The logical lines of a requirements file: comments removed and each line
// trimmed; a line ending in "\" continues on the next one, joined by one blank;
// blank lines dropped, so a blank or comment-only line also ends a
// continuation. A line longer than the line reader takes fails the read.
core::Result<std::vector<std::string>> logicalLines(std::istream& in);

}  // namespace reqspec
