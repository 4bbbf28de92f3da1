#include "semver/semver.hpp"

#include <algorithm>

namespace semver {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool isNumeric(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, isDigit);
}

// A number without leading zeros at the start of `rest`, which moves past it.
std::optional<std::string_view> takeNumber(std::string_view& rest) {
  const std::size_t end = std::min(rest.find_first_not_of("0123456789"), rest.size());
  if (end == 0 || (end > 1 && rest[0] == '0')) {
    return std::nullopt;
  }
  const std::string_view number = rest.substr(0, end);
  rest.remove_prefix(end);
  return number;
}

// A run of dot-separated identifiers, each non-empty and of [0-9A-Za-z-];
// numeric ones without leading zeros when `strict_numbers`.
bool validIdentifiers(std::string_view text, bool strict_numbers) {
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view identifier = text.substr(start, end - start);
    if (identifier.empty() || !std::ranges::all_of(identifier, isIdentifierChar) ||
        (strict_numbers && identifier.size() > 1 && identifier[0] == '0' && isNumeric(identifier))) {
      return false;
    }
    if (end == text.size()) {
      return true;
    }
    start = end + 1;
  }
}

// Numbers of any length: the longer one is larger, else the digits decide.
int compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Identifiers compare as numbers when both are numeric; a numeric one orders
// below an alphanumeric one; others compare in ASCII order.
int compareIdentifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = isNumeric(a);
  const bool b_numeric = isNumeric(b);
  if (a_numeric && b_numeric) {
    return compareNumbers(a, b);
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? -1 : 1;
  }
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A version without a pre-release orders above one with; otherwise identifier
// by identifier, a shorter list that is a prefix of the other ordering below.
int comparePrereleases(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) {
    return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  }
  while (true) {
    const std::size_t a_end = std::min(a.find('.'), a.size());
    const std::size_t b_end = std::min(b.find('.'), b.size());
    if (const int order = compareIdentifiers(a.substr(0, a_end), b.substr(0, b_end)); order != 0) {
      return order;
    }
    const bool a_done = a_end == a.size();
    const bool b_done = b_end == b.size();
    if (a_done || b_done) {
      return a_done == b_done ? 0 : (a_done ? -1 : 1);
    }
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
}

}  // namespace

std::optional<Version> Parse(std::string_view text) {
  if (!text.starts_with('v')) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(1);
  Version version{.major = {}, .minor = "0", .patch = "0", .prerelease = {}};
  std::string_view* const numbers[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    if (i > 0) {
      if (rest.empty()) {
        return version;  // a short form: nothing may follow it
      }
      if (rest[0] != '.') {
        return std::nullopt;
      }
      rest.remove_prefix(1);
    }
    const auto number = takeNumber(rest);
    if (!number) {
      return std::nullopt;
    }
    *numbers[i] = *number;
  }
  const std::size_t build = rest.find('+');
  if (build != std::string_view::npos && !validIdentifiers(rest.substr(build + 1), false)) {
    return std::nullopt;
  }
  const std::string_view prerelease = rest.substr(0, build);
  if (prerelease.empty()) {
    return version;
  }
  if (prerelease[0] != '-' || !validIdentifiers(prerelease.substr(1), true)) {
    return std::nullopt;
  }
  version.prerelease = prerelease.substr(1);
  return version;
}

int Compare(const Version& a, const Version& b) {
  for (const auto part : {&Version::major, &Version::minor, &Version::patch}) {
    if (const int order = compareNumbers(a.*part, b.*part); order != 0) {
      return order;
    }
  }
  return comparePrereleases(a.prerelease, b.prerelease);
}

}  // namespace semver
