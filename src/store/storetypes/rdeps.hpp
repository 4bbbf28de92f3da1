#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "util/plain_version.hpp"

// Text operations on R dependency entries ("R (>= 3.5.0)", "methods") and on
// the Depends field they make up.
namespace storetypes {

// The version inside an entry's parentheses ("R (>= 3.5.0)" gives 3.5.0; the
// operator is dropped); unset and no error for an entry without parentheses.
core::Result<util::Version> UnmarshalPackage(std::string_view entry);

// The R version a Depends value requires, unset when it names none. The R entry
// is the one named exactly "R" with a parenthesised constraint ("R (>= 3.5)").
util::Version GetR(std::string_view depends);

// The Depends value with `r_entry` in place of every R entry it holds (or
// appended when it holds none), pieces trimmed, empty ones dropped, joined with
// ", "; and the version parsed from `r_entry`. An empty `r_entry` returns the
// value unchanged.
std::pair<std::string, util::Version> ReplaceR(std::string_view r_entry, std::string_view depends);

}  // namespace storetypes
