#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util {

// The non-empty texts in order, joined with the separator.
std::string NotEmptyJoin(const std::vector<std::string>& texts, std::string_view separator);

// "a", "a and b", "a, b, and c".
std::string OxfordCommaJoin(const std::vector<std::string>& texts);

}  // namespace util
