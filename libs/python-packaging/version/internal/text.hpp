#pragma once

#include <string>
#include <string_view>

// Text helpers of this module. The case folding works on UTF-8 text character
// by character (simple mappings); bytes that are not UTF-8 are compared as they
// are.
namespace pypkg::version {

// True for a non-empty text of the ASCII digits 0 to 9 only.
bool isASCIIDigits(std::string_view text);

// True when the texts are equal under simple case folding.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace pypkg::version
