#include "internal/logical_lines.hpp"

#include "core/text.hpp"
#include "requirements/lines.hpp"
#include "requirements/requirements.hpp"

namespace reqspec {

core::Result<std::vector<LogicalLine>> logicalLines(std::istream& in, std::string_view name) {
  std::vector<LogicalLine> lines;
  std::string pending;
  int read = 0;   // physical lines handed over so far
  int start = 0;  // where the pending text began
  auto status = requirements::ReadLines(in, [&](std::string_view raw) -> core::Status {
    ++read;
    if (pending.empty()) {
      start = read;
    }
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
      lines.push_back({.text = std::move(logical), .number = start});
    }
    return {};
  });
  if (!status) {
    // The reader stopped on the line after the last one it handed over.
    return core::fail(core::wrapf(status.error(), "{}:{}: {}", name, read + 1, status.error()));
  }
  if (const std::string_view rest = core::trim_space(pending); !rest.empty()) {
    lines.push_back({.text = std::string(rest), .number = start});
  }
  return lines;
}

}  // namespace reqspec
