#pragma once

#include <string>
#include <string_view>

namespace core {

// The text in double quotes with escapes: \a \b \f \n \r \t \v \\ \" for those
// characters, \xNN for other control bytes and for bytes that are not UTF-8,
// \uNNNN or \UNNNNNNNN for characters that do not print.
std::string quote(std::string_view text);

// True for characters with the Unicode White_Space property.
bool is_space(char32_t rune);

// True for letters, marks, numbers, punctuation, symbols and the ASCII space.
bool is_print(char32_t rune);

// The simple Unicode lower-case mapping of a character: itself when it has none.
char32_t to_lower(char32_t rune);

// Every character by its simple Unicode lower-case mapping. Bytes that are not
// UTF-8 are kept as they are, so texts that differ in more than case stay apart.
std::string to_lower(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string_view trim_space(std::string_view text);

// The text without leading and trailing ASCII white space (\t \n \v \f \r and blank).
std::string_view trim_ascii_space(std::string_view text);

}  // namespace core
