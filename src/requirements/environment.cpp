/*
 * Parses the values of "--environment" directives into a list of values per axis, then expands
 * that matrix into every combination of values. MergeEnvironmentValue splits a value at commas,
 * checks each "axis==value" pair against environmentAxes, and appends values not yet seen in
 * first-given order. Cells walks the same axis list, so environmentAxes alone decides both the
 * accepted names and the order in which axes vary.
 */
#include "requirements/environment.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "requirements/text.hpp"
#include "util/redact.hpp"

namespace requirements {

std::span<const std::string_view> environmentAxes() {
  // Static storage keeps the returned span valid after return; "python" being first is what makes
  // it the slowest-varying axis in Cells.
  static constexpr std::array<std::string_view, 2> kAxes{"python", "platform"};
  return kAxes;
}

core::Status MergeEnvironmentValue(EnvironmentMatrix& matrix, std::string_view value) {
  value = core::trim_space(value);
  if (value.empty()) {
    return core::fail("--environment requires at least one \"axis==value\" pair");
  }
  for (const std::string_view piece : splitAll(value, ',')) {
    const std::string_view pair = core::trim_space(piece);
    // Only the first "==" splits the pair; any later "==" stays in the value, so "python==3.12==x"
    // gives the value "3.12==x".
    const std::size_t equals = pair.find("==");
    if (equals == std::string_view::npos) {
      // The empty piece after a trailing comma has no "==" either, so "python==3.12," fails here.
      return core::fail(util::RedactedErrorf("invalid --environment pair {} (expected \"axis==value\")",
                                             core::quote(pair)));
    }
    const std::string_view axis = core::trim_space(pair.substr(0, equals));
    // The comparison is exact and case-sensitive, so "Python" is refused.
    if (std::ranges::find(environmentAxes(), axis) == environmentAxes().end()) {
      return core::fail(util::RedactedErrorf(
          "unknown --environment axis {} (expected \"python\" or \"platform\")", core::quote(axis)));
    }
    const std::string_view axis_value = core::trim_space(pair.substr(equals + 2));
    if (axis_value.empty()) {
      return core::fail("--environment {} requires a non-empty value", core::quote(axis));
    }
    // operator[] creates the axis entry on first use; pairs merged before a later failure stay in
    // the matrix.
    std::vector<std::string>& values = matrix[std::string(axis)];
    // A linear search drops repeats and keeps first-given order: "3.12", "3.11", "3.12" leaves
    // ["3.12", "3.11"].
    if (std::ranges::find(values, axis_value) == values.end()) {
      values.emplace_back(axis_value);
    }
  }
  return {};
}

std::vector<EnvironmentCell> Cells(const EnvironmentMatrix& matrix) {
  if (matrix.empty()) {
    return {};
  }
  // Starting from one empty cell lets the first present axis extend it; if no listed axis is
  // present, that single empty cell is returned.
  std::vector<EnvironmentCell> cells(1);
  for (const std::string_view axis : environmentAxes()) {
    const auto values = matrix.find(axis);
    // An absent axis is skipped rather than multiplying the count by zero.
    if (values == matrix.end()) {
      continue;
    }
    std::vector<EnvironmentCell> extended;
    extended.reserve(cells.size() * values->second.size());
    // Existing cells form the outer loop, so the axis added now varies fastest: 2 python values
    // then 3 platform values give 2, then 6 cells.
    for (const EnvironmentCell& cell : cells) {
      for (const std::string& value : values->second) {
        EnvironmentCell& next = extended.emplace_back(cell);
        next.emplace(axis, value);
      }
    }
    cells = std::move(extended);
  }
  return cells;
}

}  // namespace requirements
