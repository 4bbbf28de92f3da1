#include "rsf/types/license_value.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace rsftypes {

std::string LicenseValue::DisplayString() const {
  return Kind == 0 ? fmt::format("{}", fmt::join(Names, ", ")) : "";
}

std::vector<std::string> LicenseValue::DisplayNames() const {
  return Kind == 0 ? Names : std::vector<std::string>{};
}

std::vector<std::string> LicenseValue::SPDXTypes() const {
  return Kind == 0 ? Types : std::vector<std::string>{};
}

}  // namespace rsftypes
