#include "util/join.hpp"

#include <absl/strings/str_join.h>

namespace util {

std::string NotEmptyJoin(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& text : texts) {
    if (text.empty()) {
      continue;
    }
    if (!out.empty()) {
      out += separator;
    }
    out += text;
  }
  return out;
}

std::string OxfordCommaJoin(const std::vector<std::string>& texts) {
  if (texts.size() <= 2) {
    return absl::StrJoin(texts, " and ");
  }
  return absl::StrJoin(texts.begin(), texts.end() - 1, ", ") + ", and " + texts.back();
}

}  // namespace util
