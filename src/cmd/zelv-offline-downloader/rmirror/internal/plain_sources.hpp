#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"

namespace cmd {

// The package sources of a snapshot-details document (those of "Current", then
// those of "Archived"), scanned without decoding the document, or nothing when
// the document is not plain. Plain means valid JSON, an object at the top, no
// member whose name matches a field only when case is ignored or holds an
// escape, no field given twice, no null or value of another type for a field,
// a SHA-256 without escapes, sizes that are integers of 64 bits, and no value
// nested deeper than 64 levels. Any other document is left to the whole
// decoder, which reads it by its own rules and errors; a plain one gives what
// that decoder would.
std::optional<std::vector<PackageSource>> plainPackageSources(std::string_view text);

}  // namespace cmd
