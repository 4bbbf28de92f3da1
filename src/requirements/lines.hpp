#pragma once

#include <cstddef>
#include <istream>
#include <string_view>

#include <absl/functional/function_ref.h>

#include "core/error.hpp"

namespace requirements {

// The most bytes a line may hold before its line feed (a carriage return
// before the line feed counts).
inline constexpr std::size_t kMaxLineBytes = 65535;

// "requirements line too long": the cause of every over-long line failure.
const core::Error& ErrLineTooLong();

using LineHandler = absl::FunctionRef<core::Status(std::string_view line)>;

// Hands every line of the text to `handle`, in order, without its line end: a line
// ends at "\n", one "\r" before it is dropped, and a last line without "\n" is
// still a line. A line longer than kMaxLineBytes stops the read with an error
// wrapping ErrLineTooLong(), as do a read failure and the first failure of `handle`.
core::Status ReadLines(std::istream& in, LineHandler handle);

}  // namespace requirements
