/*
 * Computes CVSS 3.0 and 3.1 base scores with one shared function. The two versions differ only in
 * the required prefix and the round-up rule passed in. ParseMetrics checks all 22 metrics in any
 * order, but only the eight base values affect the result. A changed scope picks other PR weights,
 * another impact formula and a 1.08 multiplier.
 */
#include <algorithm>
#include <cmath>
#include <string_view>

#include "cvss/cvss.hpp"
#include "internal/vector.hpp"

namespace cvss {

namespace {

using V = std::string_view;
// A value's position selects its weight, so the base value lists must stay aligned with the weight
// arrays in baseScore.
constexpr V kAV[] = {"N", "A", "L", "P"};
constexpr V kAC[] = {"L", "H"};
constexpr V kPR[] = {"N", "L", "H"};
constexpr V kUI[] = {"N", "R"};
constexpr V kScope[] = {"U", "C"};
constexpr V kImpact[] = {"H", "L", "N"};
constexpr V kE[] = {"X", "H", "F", "P", "U"};
constexpr V kRL[] = {"X", "U", "W", "T", "O"};
constexpr V kRC[] = {"X", "C", "R", "U"};
constexpr V kRequirement[] = {"X", "H", "M", "L"};
constexpr V kMAV[] = {"X", "N", "A", "L", "P"};
constexpr V kMAC[] = {"X", "L", "H"};
constexpr V kMPR[] = {"X", "N", "L", "H"};
constexpr V kMUI[] = {"X", "N", "R"};
constexpr V kMS[] = {"X", "U", "C"};
constexpr V kMImpact[] = {"X", "H", "L", "N"};

// Indices into ParseMetrics' result, which follows kMetrics; the first eight entries must keep
// this order.
enum { AV, AC, PR, UI, S, C, I, A };
constexpr Metric kMetrics[] = {
    {"AV", kAV, true},      {"AC", kAC, true},      {"PR", kPR, true},      {"UI", kUI, true},
    {"S", kScope, true},    {"C", kImpact, true},   {"I", kImpact, true},   {"A", kImpact, true},
    {"E", kE},              {"RL", kRL},            {"RC", kRC},            {"CR", kRequirement},
    {"IR", kRequirement},   {"AR", kRequirement},   {"MAV", kMAV},          {"MAC", kMAC},
    {"MPR", kMPR},          {"MUI", kMUI},          {"MS", kMS},            {"MC", kMImpact},
    {"MI", kMImpact},       {"MA", kMImpact},
};

double impactWeight(V value) {
  constexpr double kWeights[] = {0.56, 0.22, 0.0};
  return Weight(kImpact, value, kWeights);
}

// The smallest number with one decimal that is not below the input. Version
// 3.1 works on an integer scaled by 100000 first, so that a value that floating
// point leaves a hair above a tenth does not round up to the next one.
double roundUp30(double value) { return std::ceil(value * 10) / 10; }

// Examples: 4.02 scales to 402000, not a multiple of 10000, so the result is 40 + 1 tenths, 4.1.
// 4.000000001 scales to 400000 and stays 4.0, where ceil would give 4.1.
double roundUp31(double value) {
  const auto scaled = static_cast<std::int64_t>(std::round(value * 100000));
  if (scaled % 10000 == 0) return static_cast<double>(scaled) / 100000.0;
  return static_cast<double>(scaled / 10000 + 1) / 10.0;
}

core::Result<double> baseScore(std::string_view vector, std::string_view version, double (*round_up)(double)) {
  CORE_ASSIGN_OR_RETURN(const std::string_view body,
                        StripPrefix(vector, version == "3.0" ? "CVSS:3.0/" : "CVSS:3.1/", version));
  CORE_ASSIGN_OR_RETURN(const auto values, ParseMetrics(body, kMetrics, false, version));
  const bool changed = values[S] == "C";
  constexpr double kAVWeights[] = {0.85, 0.62, 0.55, 0.2};
  constexpr double kACWeights[] = {0.77, 0.44};
  constexpr double kPRUnchanged[] = {0.85, 0.62, 0.27};
  constexpr double kPRChanged[] = {0.85, 0.68, 0.5};
  constexpr double kUIWeights[] = {0.85, 0.62};

  const double iss =
      1 - (1 - impactWeight(values[C])) * (1 - impactWeight(values[I])) * (1 - impactWeight(values[A]));
  // The changed formula can go below zero: an iss of 0 gives about -0.218.
  const double impact = changed ? 7.52 * (iss - 0.029) - 3.25 * std::pow(iss - 0.02, 15) : 6.42 * iss;
  const double exploitability = 8.22 * Weight(kAV, values[AV], kAVWeights) *
                                Weight(kAC, values[AC], kACWeights) *
                                Weight(kPR, values[PR], changed ? kPRChanged : kPRUnchanged) *
                                Weight(kUI, values[UI], kUIWeights);
  // This catches that negative value as well as a plain zero.
  if (impact <= 0) return 0.0;
  // For AV:N/AC:L/PR:N/UI:N/C:H/I:H/A:H, iss is 0.9148. Unchanged: 5.873 + 3.887 = 9.760, rounded
  // up to 9.8. Changed: 1.08 * (6.048 + 3.887) exceeds 10 and is capped at 10.0.
  return changed ? round_up(std::min(1.08 * (impact + exploitability), 10.0))
                 : round_up(std::min(impact + exploitability, 10.0));
}

}  // namespace

core::Result<double> BaseScoreV30(std::string_view vector) { return baseScore(vector, "3.0", roundUp30); }

core::Result<double> BaseScoreV31(std::string_view vector) { return baseScore(vector, "3.1", roundUp31); }

}  // namespace cvss
