#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"

namespace util {

// The text with the credentials of every URL in it hidden: a user name and
// password show as "user:***@host", a user part alone (a token) as "***@host".
// Everything else, URLs without credentials included, stays as it is.
std::string RedactURLCredentials(std::string_view text);

// A new error from a format string, its message redacted: for messages that
// quote what a user wrote, which may hold a URL with credentials.
template <class... Args>
core::Error RedactedErrorf(fmt::format_string<Args...> format, Args&&... args) {
  return core::Error(RedactURLCredentials(fmt::format(format, std::forward<Args>(args)...)));
}

// As RedactedErrorf, wrapping `cause` (pass it among the arguments where its
// message belongs).
template <class... Args>
core::Error RedactedWrapf(const core::Error& cause, fmt::format_string<Args...> format, Args&&... args) {
  return core::Error::wrap(cause, RedactURLCredentials(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace util
