#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by the sources of this module.
namespace requirements {

// The pieces between every `separator`, empty ones included ("a,,b" gives three).
std::vector<std::string_view> splitAll(std::string_view text, char separator);

// The pieces between runs of Unicode white space, without empty ones.
std::vector<std::string_view> fields(std::string_view text);

// The text without Unicode white space at either end, as a string.
std::string trimmed(std::string_view text);

// Trims, drops one trailing backslash (a line continuation) and trims again.
std::string dropContinuation(std::string_view text);

}  // namespace requirements
