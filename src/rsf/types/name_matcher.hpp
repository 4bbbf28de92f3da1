#pragma once

#include <string>
#include <string_view>

namespace rsftypes {

// Chooses records by package name.
class NameMatcher {
 public:
  virtual ~NameMatcher() = default;
  // The record is wanted.
  virtual bool Match(std::string_view name) const = 0;
  // The matcher's text; when not empty, index lookups take it as the exact name.
  virtual std::string String() const = 0;
};

}  // namespace rsftypes
