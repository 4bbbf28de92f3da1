/*
 * Turns the body of a CVSS vector, once StripPrefix has removed its version prefix, into one value
 * per entry of a metric table, and maps a value to its weight. ParseMetrics returns views into the
 * caller's text in table order, with an empty view for an omitted metric, so its results live only
 * as long as that text.
 */
#include "internal/vector.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace cvss {

core::Result<std::vector<std::string_view>> ParseMetrics(std::string_view body, std::span<const Metric> metrics,
                                                         bool in_order, std::string_view version) {
  // Indexed like metrics; an empty entry means the metric has not been seen yet, which is also how
  // a repeated metric is caught below.
  std::vector<std::string_view> values(metrics.size());
  std::size_t next = 0;  // with in_order: the first metric that may still come
  std::size_t start = 0;
  // The <= lets the part after the last '/' be read; an empty body or a trailing '/' yields an
  // empty part, which then fails the colon check.
  while (start <= body.size()) {
    std::size_t end = body.find('/', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view part = body.substr(start, end - start);
    start = end + 1;

    const std::size_t colon = part.find(':');
    if (colon == std::string_view::npos) {
      return core::fail("CVSS {} vector: {} is not a metric and its value", version, core::quote(part));
    }
    const std::string_view name = part.substr(0, colon);
    const std::string_view value = part.substr(colon + 1);
    const auto metric = std::ranges::find(metrics, name, &Metric::name);
    if (metric == metrics.end()) {
      return core::fail("CVSS {} vector: unknown metric {}", version, core::quote(name));
    }
    const auto index = static_cast<std::size_t>(metric - metrics.begin());
    if (!values[index].empty()) {
      return core::fail("CVSS {} vector: metric {} given more than once", version, name);
    }
    if (std::ranges::find(metric->values, value) == metric->values.end()) {
      return core::fail("CVSS {} vector: invalid value {} for metric {}", version, core::quote(value), name);
    }
    if (in_order) {
      // Metrics may be skipped but never go back: with the order AV, AC, the body "AC:L/AV:N"
      // fails at AV because next is already 1.
      if (index < next) {
        return core::fail("CVSS {} vector: metric {} out of order", version, name);
      }
      next = index + 1;
    }
    values[index] = value;
  }
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    if (metrics[i].required && values[i].empty()) {
      return core::fail("CVSS {} vector: missing base metric {}", version, metrics[i].name);
    }
  }
  return values;
}

double Weight(std::span<const std::string_view> values, std::string_view value, std::span<const double> weights) {
  // The value must be one of values, and weights needs an entry at its position; the result is the
  // weight at that same index.
  return weights[static_cast<std::size_t>(std::ranges::find(values, value) - values.begin())];
}

core::Result<std::string_view> StripPrefix(std::string_view vector, std::string_view prefix,
                                           std::string_view version) {
  if (!vector.starts_with(prefix)) {
    return core::fail("CVSS {} vector must begin with {}: {}", version, core::quote(prefix), core::quote(vector));
  }
  return vector.substr(prefix.size());
}

}  // namespace cvss
