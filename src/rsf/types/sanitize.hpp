#pragma once

#include <string>
#include <string_view>

namespace rsftypes {

// Reduces a CRAN version to digits and single dots for comparison: every other
// character reads as a dot, runs of dots become one, and dots at either end go.
// "0.9-12" gives "0.9.12", "1.2-3a" gives "1.2.3", a text without digits the
// empty text. It never fails.
std::string SanitizeCranVersion(std::string_view version);

}  // namespace rsftypes
