/*
 * Computes the CVSS 2.0 base score. ParseMetrics checks all fourteen metrics in any order and
 * returns their values in table order. Only the six base values are then mapped to weights by
 * their position in each value list, combined into impact and exploitability, and rounded to one
 * decimal.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "cvss/cvss.hpp"
#include "internal/vector.hpp"

namespace cvss {

namespace {

using V = std::string_view;
constexpr V kAV[] = {"L", "A", "N"};
constexpr V kAC[] = {"H", "M", "L"};
constexpr V kAu[] = {"M", "S", "N"};
constexpr V kImpact[] = {"N", "P", "C"};
constexpr V kE[] = {"U", "POC", "F", "H", "ND"};
constexpr V kRL[] = {"OF", "TF", "W", "U", "ND"};
constexpr V kRC[] = {"UC", "UR", "C", "ND"};
constexpr V kCDP[] = {"N", "L", "LM", "MH", "H", "ND"};
constexpr V kTD[] = {"N", "L", "M", "H", "ND"};
constexpr V kRequirement[] = {"L", "M", "H", "ND"};

// These indices refer to ParseMetrics' result, which follows kMetrics, so the first six entries of
// kMetrics must keep this order.
enum { AV, AC, Au, C, I, A };
constexpr Metric kMetrics[] = {
    {"AV", kAV, true},  {"AC", kAC, true},   {"Au", kAu, true},  {"C", kImpact, true},
    {"I", kImpact, true}, {"A", kImpact, true}, {"E", kE},          {"RL", kRL},
    {"RC", kRC},        {"CDP", kCDP},        {"TD", kTD},        {"CR", kRequirement},
    {"IR", kRequirement}, {"AR", kRequirement},
};

double impactWeight(V value) {
  constexpr double kWeights[] = {0.0, 0.275, 0.660};
  return Weight(kImpact, value, kWeights);
}

}  // namespace

core::Result<double> BaseScoreV2(std::string_view vector) {
  CORE_ASSIGN_OR_RETURN(const auto values, ParseMetrics(vector, kMetrics, false, "2.0"));
  constexpr double kAVWeights[] = {0.395, 0.646, 1.0};
  constexpr double kACWeights[] = {0.35, 0.61, 0.71};
  constexpr double kAuWeights[] = {0.45, 0.56, 0.704};
  const double impact =
      10.41 * (1 - (1 - impactWeight(values[C])) * (1 - impactWeight(values[I])) * (1 - impactWeight(values[A])));
  const double exploitability = 20 * Weight(kAV, values[AV], kAVWeights) * Weight(kAC, values[AC], kACWeights) *
                                Weight(kAu, values[Au], kAuWeights);
  // No impact forces a score of zero, whatever the exploitability.
  const double f = impact == 0 ? 0 : 1.176;
  // For AV:N/AC:L/Au:N/C:N/I:N/A:C, impact is 6.8706 and exploitability is 9.9968, so (4.1224 +
  // 3.9987 - 1.5) * 1.176 = 7.786 rounds to 7.8.
  return std::round((0.6 * impact + 0.4 * exploitability - 1.5) * f * 10) / 10;
}

}  // namespace cvss
