#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The target environments of a PyPI requirements file: the values of its
// "--environment axis==value,..." directives per axis, and their combinations.
namespace requirements {

// Values per axis, in the order first given, without repeats.
using EnvironmentMatrix = std::map<std::string, std::vector<std::string>, std::less<>>;
// One value per axis.
using EnvironmentCell = std::map<std::string, std::string, std::less<>>;

// The axes, in the order their values vary from slowest to fastest: "python",
// "platform".
std::span<const std::string_view> environmentAxes();

// Folds the value of one --environment directive into `matrix`. On a failure
// the pairs before the failing one have been added.
core::Status MergeEnvironmentValue(EnvironmentMatrix& matrix, std::string_view value);

// Every combination of the values of the axes present, "python" varying slowest;
// none for an empty matrix. Keys other than the axes are ignored (a matrix of
// such keys alone gives one empty cell).
std::vector<EnvironmentCell> Cells(const EnvironmentMatrix& matrix);

}  // namespace requirements
