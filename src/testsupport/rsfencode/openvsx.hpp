#pragma once

#include "testsupport/rsfencode/rsfencode.hpp"

namespace rsfencode {

// The fields of an OpenVSX manifest record, as the sync service writes them.
Schema OpenVSXSchema();

}  // namespace rsfencode
