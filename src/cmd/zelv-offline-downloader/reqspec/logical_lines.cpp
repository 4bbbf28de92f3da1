#include "internal/logical_lines.hpp"

#include "core/text.hpp"
#include "requirements/lines.hpp"
#include "requirements/requirements.hpp"

namespace reqspec {

core::Result<std::vector<std::string>> logicalLines(std::istream& in) {
  std::vector<std::string> lines;
  std::string pending;
  CORE_TRY(requirements::ReadLines(in, [&](std::string_view raw) -> core::Status {
    // The comment goes first, so "numpy \  # note" still continues.
    const std::string line = requirements::RemoveComments(raw);
    if (line.ends_with('\\')) {
      pending += ' ';
      pending += core::trim_space(std::string_view(line).substr(0, line.size() - 1));
      return {};
    }
    std::string logical(core::trim_space(pending + ' ' + line));
    pending.clear();
    if (!logical.empty()) {
      lines.push_back(std::move(logical));
    }
    return {};
  }));
  if (const std::string_view rest = core::trim_space(pending); !rest.empty()) {
    lines.emplace_back(rest);
  }
  return lines;
}

}  // namespace reqspec
