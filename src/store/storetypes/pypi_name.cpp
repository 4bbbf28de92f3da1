#include "store/storetypes/pypi_name.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "core/utf8.hpp"

namespace storetypes {

std::string CanonicalizePyPIName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    if (name.front() == '-' || name.front() == '_' || name.front() == '.') {
      out += '-';
      name.remove_prefix(std::min(name.find_first_not_of("-_."), name.size()));
      continue;
    }
    const core::Rune rune = core::decode_rune(name);
    if (rune.valid) {
      core::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(rune.value))));
    } else {
      out += name.substr(0, 1);  // not UTF-8: kept as it is
    }
    name.remove_prefix(static_cast<std::size_t>(rune.size));
  }
  return out;
}

}  // namespace storetypes
