#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

// Standard base64: the alphabet with "+" and "/", padded with "=".
namespace base64 {

std::string Encode(std::string_view bytes);

// Decodes the whole text, skipping carriage returns and line feeds anywhere in
// it. Padding must be complete and unused bits zero. A failure gives only where
// decoding stopped ("illegal base64 data at input byte N"), never the text, so
// that secrets stay out of messages.
core::Result<std::string> Decode(std::string_view text);

}  // namespace base64
