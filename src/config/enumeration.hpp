#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/error.hpp"

namespace config {

// An enumeration whose values are documented.
template <class T>
concept PublicEnumerator = requires {
  { T::Enumerate() } -> std::same_as<std::vector<T>>;
};

// An enumeration with values that are accepted but not documented.
template <class T>
concept InternalEnumerator = requires {
  { T::EnumerateInternal() } -> std::same_as<std::vector<T>>;
};

// Whether two texts are equal under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

namespace detail {
// The type's name as messages show it: without its first "Type".
std::string enumTypeName(std::string_view name);
}  // namespace detail

// The value of the enumeration T that the text names ignoring case (documented
// values first, then internal ones), in the enumeration's own spelling. No match
// fails with "invalid <T> value '<text>'. Allowed values are [<documented>]", or
// "... Allowed internal values are [...]" when T documents none.
template <class T>
  requires PublicEnumerator<T> || InternalEnumerator<T>
core::Result<T> CaseInsensitiveValueInEnum(std::string_view text) {
  std::vector<T> documented;
  std::vector<T> internal;
  if constexpr (PublicEnumerator<T>) {
    documented = T::Enumerate();
  }
  if constexpr (InternalEnumerator<T>) {
    internal = T::EnumerateInternal();
  }
  for (const std::vector<T>* values : {&documented, &internal}) {
    for (const T& value : *values) {
      if (EqualFold(text, value.String())) {
        return value;
      }
    }
  }
  const bool only_internal = documented.empty();
  std::vector<std::string> allowed;
  for (const T& value : only_internal ? internal : documented) {
    allowed.push_back(value.String());
  }
  return core::fail("invalid {} value '{}'. Allowed {}values are [{}]", detail::enumTypeName(T::kTypeName), text,
                    only_internal ? "internal " : "", fmt::join(allowed, " "));
}

}  // namespace config
