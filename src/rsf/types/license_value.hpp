#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rsftypes {

// The licence of one PyPI release. Kind 0: Names and Types apply; otherwise
// (1: marked "none", 2: another mark) the accessors give nothing.
struct LicenseValue {
  std::uint8_t Kind = 0;
  std::vector<std::string> Names;  // display names
  std::vector<std::string> Types;  // SPDX identifiers

  // Names joined with ", ".
  std::string DisplayString() const;
  std::vector<std::string> DisplayNames() const;
  std::vector<std::string> SPDXTypes() const;

  bool operator==(const LicenseValue&) const = default;
};

}  // namespace rsftypes
