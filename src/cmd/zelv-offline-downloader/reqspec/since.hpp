#pragma once

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "timetext/timetext.hpp"

// The start of the --since retention window, given on the command line or by a
// directive of a requirements file.
namespace reqspec {

// A date written exactly YYYY-MM-DD, as midnight UTC of that day. Anything else,
// durations such as "6m" included, fails with a message that asks for a date.
core::Result<timetext::Time> ParseSince(std::string_view value);

// The flag's date when given, else the directive's, else none.
std::optional<timetext::Time> ResolveSince(std::optional<timetext::Time> flag,
                                           std::optional<timetext::Time> directive);

}  // namespace reqspec
