#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace config {

// Every piece between separators, empty ones included ("a,,b" gives three).
std::vector<std::string_view> splitAll(std::string_view text, char separator);

}  // namespace config
