#include "util/redact.hpp"

namespace util {
namespace {

constexpr std::string_view kSchemeEnd = "://";

// The authority of a URL ends at the path, query or fragment, or at white space
// when the URL stands inside other text.
bool endsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v' || c == '"' || c == '\'';
}

}  // namespace

std::string RedactURLCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t found = text.find(kSchemeEnd); found != std::string_view::npos;
       found = text.find(kSchemeEnd, pos)) {
    const std::size_t start = found + kSchemeEnd.size();
    std::size_t end = start;
    while (end < text.size() && !endsAuthority(text[end])) {
      ++end;
    }
    const std::string_view authority = text.substr(start, end - start);
    // The last "@" ends the user information: a password may hold a raw "@".
    const std::size_t at = authority.rfind('@');
    out.append(text.substr(pos, start - pos));
    if (at != std::string_view::npos) {
      const std::string_view user_info = authority.substr(0, at);
      const std::size_t colon = user_info.find(':');
      out.append(colon == std::string_view::npos ? "***" : std::string(user_info.substr(0, colon)) + ":***");
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace util
