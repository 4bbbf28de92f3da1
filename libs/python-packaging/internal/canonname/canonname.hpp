#pragma once

#include <string>
#include <string_view>

namespace pypkg::canonname {

// The canonical form of a project or extra name: every run of "-", "_" and "."
// becomes one "-", then the name is lower-cased exactly as Python lower-cases a
// str (full mapping of U+0130, final sigma in context). Bytes that are not UTF-8
// pass through unchanged. A name already in canonical form comes back as it is.
std::string Normalize(std::string_view name);

}  // namespace pypkg::canonname
