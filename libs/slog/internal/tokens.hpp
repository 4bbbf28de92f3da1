#pragma once

#include <string>
#include <string_view>

namespace slog {

// Appends the text as one key=value token: as it stands, or quoted with
// escapes when it is empty or holds a blank, "=", a quote, a control character,
// a non-ASCII space or a character that does not print.
void appendToken(std::string& out, std::string_view text);

}  // namespace slog
