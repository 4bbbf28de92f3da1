#pragma once

#include "gcfgenv/schema.hpp"

namespace config {

// Sets the Location of every secret setting of the record: "Section.Key" in a
// section, `Section["name"].Key` in a named subsection, and the embedded
// structure's field name in place of the section inside an embedded structure.
void locateEncryptedStrings(const gcfgenv::RecordDesc& desc, void* record);

}  // namespace config
