#pragma once

#include <optional>
#include <string_view>

#include "python-packaging/version/specifiers.hpp"

namespace cmd {

// A kept project's specifier text, read once for the many versions checked
// against it. As requirements::MatchPython read as a yes or no: an empty text
// admits every version; a text that cannot be read, or a version that cannot,
// admits nothing.
class pypiSpecs {
 public:
  explicit pypiSpecs(std::string_view text);

  bool admits(std::string_view version) const;

 private:
  bool any_;
  std::optional<pypkg::version::Specifiers> specifiers_;
};

}  // namespace cmd
