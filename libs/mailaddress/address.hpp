#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace mailaddress {

struct Address {
  std::string Name;     // the display name, unquoted; empty when there is none
  std::string Address;  // local-part "@" domain, a quoted local part unquoted
};

// Reads exactly one mailbox (RFC 5322 section 3.4): an addr-spec, or an
// optional display name (words, quoted strings) followed by an addr-spec in
// angle brackets, with comments and folding white space allowed between tokens.
// The local part is a dot-atom or a quoted string, the domain a dot-atom or a
// domain literal; atoms may hold UTF-8 beyond ASCII (RFC 6532). Anything left
// over, a group or a list of addresses is refused.
core::Result<Address> Parse(std::string_view text);

}  // namespace mailaddress
