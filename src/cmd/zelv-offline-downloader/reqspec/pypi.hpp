#pragma once

#include <istream>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/reqspec/parsed_requirements.hpp"
#include "core/error.hpp"

// The PyPI requirements file of `get pypi --file-in`: PEP 508 requirement lines
// (continued with a trailing "\"), the --environment directive that names the
// target matrix, and the per-line option --no-wheel-tags. What the PyPI download
// does not honour is reported as a warning, never silently dropped.
namespace reqspec {

struct PyPIParse {
  // The requested packages (canonical names, no extras), the --no-wheel-tags
  // names and the --environment matrix (absent when the file names none, so
  // that the command takes its default matrix); or the error that ended the
  // parse.
  core::Result<ParsedRequirements> parsed;
  // Line warnings in line order, then directive warnings in directive order;
  // each at most once, credentials in quoted lines hidden. On an error, those
  // given before it.
  std::vector<std::string> warnings;
};

// Reads a PyPI requirements file. It prints nothing and reads no file the text
// names. Errors come back as produced: a read failure (a line over 64 KiB
// included), the requirements parser's list of bad lines, a bad --environment
// value, or a matrix naming only one of the "python" and "platform" axes.
PyPIParse ParsePyPI(std::istream& file);

}  // namespace reqspec
