#include "rsf/types/sanitize.hpp"

namespace rsftypes {

std::string SanitizeCranVersion(std::string_view version) {
  std::string out;
  out.reserve(version.size());
  bool separated = false;  // a non-digit came since the last digit
  for (char c : version) {
    if (c < '0' || c > '9') {
      separated = true;
      continue;
    }
    if (separated && !out.empty()) {
      out += '.';
    }
    separated = false;
    out += c;
  }
  return out;
}

}  // namespace rsftypes
