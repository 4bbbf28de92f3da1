#pragma once

#include <string>
#include <string_view>

namespace storetypes {

// The PEP 503 canonical form of a Python project name: every run of "-", "_"
// and "." becomes one "-", then the text is lower-cased (simple Unicode
// mappings). Nothing else changes: no trimming, "Zope Interface" keeps its blank.
std::string CanonicalizePyPIName(std::string_view name);

}  // namespace storetypes
