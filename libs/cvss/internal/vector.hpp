#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace cvss {

// One metric of a vector grammar: its abbreviation, its value abbreviations,
// and whether every vector must give it.
struct Metric {
  std::string_view name;
  std::span<const std::string_view> values;
  bool required = false;
};

// The value each metric takes in a vector body ("AV:N/AC:L/..."), in the order
// of `metrics`; an empty view for a metric the vector leaves out. With
// `in_order` the metrics must appear in the order of `metrics`. `version` names
// the grammar in error messages.
core::Result<std::vector<std::string_view>> ParseMetrics(std::string_view body, std::span<const Metric> metrics,
                                                         bool in_order, std::string_view version);

// The weight of a parsed value: the entry of `weights` at the value's place in `values`.
double Weight(std::span<const std::string_view> values, std::string_view value, std::span<const double> weights);

// `vector` without `prefix`, or a failure naming the version.
core::Result<std::string_view> StripPrefix(std::string_view vector, std::string_view prefix,
                                           std::string_view version);

}  // namespace cvss
