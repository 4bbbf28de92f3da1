#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

// Byte counts with 1024-based units, as configuration files write them.
namespace bytesize {

// The reasons Parse gives, compared with core::is.
extern const core::Error ErrSyntax;  // "invalid syntax"
extern const core::Error ErrRange;   // "value out of range"
extern const core::Error ErrBits;    // a unit such as "Mb" that names bits

// Decimal digits from the first character, then an optional unit after white
// space: empty, "b" or "byte" for bytes; "k", "kb", "kilo", "kilobyte",
// "kilobytes" for KiB; likewise "m..." (mega), "g..." (giga), "t..." (tera),
// "p..." (peta), and "e" or "eb" for EiB; units ignore case, except that a capital
// prefix followed by a lower-case b ("Mb") names bits and fails with ErrBits.
// No fractions, no sign, no leading blank.
core::Result<std::uint64_t> Parse(std::string_view text);

// The count in the largest unit that divides it exactly, without a blank: 640MB,
// 1GB, 1536KB, 1000B; zero is 0B.
std::string Format(std::uint64_t bytes);

}  // namespace bytesize
