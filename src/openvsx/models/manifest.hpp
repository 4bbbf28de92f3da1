#pragma once

#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "openvsx/models/records.hpp"

namespace models {

// The extensions of a manifest, in file order. Fields are found by name through
// the file's index, so fields this reader does not know are skipped wherever
// they stand; the known ones must stand in the order of the RSF records. Every
// field up to `versions` is required, as are the version fields but
// `engines_quorlin`; `snapshots` and the four fields after it are optional, the
// first one missing ending the record. An empty file is a manifest without
// extensions. Errors nest, innermost last: "unable to read extension record
// from RSF-encoded OpenVSX manifest: read version 3: read engines: <cause>".
// Every error names the file `file_name` (when given) once.
core::Result<std::vector<ExtensionSummary>> ReadRSFManifest(std::string_view bytes,
                                                            std::string_view file_name = {});

}  // namespace models
