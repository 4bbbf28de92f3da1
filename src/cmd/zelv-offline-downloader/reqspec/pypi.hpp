#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>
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

// The check of one value of an --environment line ("python", "3.12").
using EnvironmentValueCheck = std::function<core::Status(std::string_view axis, std::string_view value)>;

// Reads a PyPI requirements file; `name` names it in errors. It prints nothing
// and reads no file the text names. Every error names the file and, where one
// line is at fault, its number ("requirements.txt:3: ..."): a read failure (a
// line over 64 KiB included); the list of the requirement lines that the line
// grammar or PEP 508 refuses, each line quoted with its bytes that are not
// UTF-8 escaped; a bad --environment value, or one `check_value` refuses; a
// matrix naming only one of the "python" and "platform" axes.
PyPIParse ParsePyPI(std::istream& file, std::string_view name, const EnvironmentValueCheck& check_value = {});

}  // namespace reqspec
