#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cvss/cvss.hpp"
#include "internal/vector.hpp"

// The scoring of CVSS 4.0: a vector falls into a MacroVector (six
// equivalence-class levels EQ1 to EQ6) whose score experts fixed in a table;
// within the MacroVector the score is interpolated down towards the next lower
// MacroVectors by the vector's severity distance from the MacroVector's
// highest-severity vectors.
namespace cvss {

namespace {

using V = std::string_view;
constexpr V kAV[] = {"N", "A", "L", "P"};
constexpr V kAC[] = {"L", "H"};
constexpr V kAT[] = {"N", "P"};
constexpr V kPR[] = {"N", "L", "H"};
constexpr V kUI[] = {"N", "P", "A"};
constexpr V kImpact[] = {"H", "L", "N"};
constexpr V kE[] = {"X", "A", "P", "U"};
constexpr V kRequirement[] = {"X", "H", "M", "L"};
constexpr V kMAV[] = {"X", "N", "A", "L", "P"};
constexpr V kMAC[] = {"X", "L", "H"};
constexpr V kMAT[] = {"X", "N", "P"};
constexpr V kMPR[] = {"X", "N", "L", "H"};
constexpr V kMUI[] = {"X", "N", "P", "A"};
constexpr V kMImpact[] = {"X", "H", "L", "N"};
constexpr V kMSubsequent[] = {"X", "S", "H", "L", "N"};  // MSI and MSA also take Safety
constexpr V kS[] = {"X", "N", "P"};
constexpr V kAU[] = {"X", "N", "Y"};
constexpr V kR[] = {"X", "A", "U", "I"};
constexpr V kV[] = {"X", "D", "C"};
constexpr V kRE[] = {"X", "L", "M", "H"};
constexpr V kU[] = {"X", "Clear", "Green", "Amber", "Red"};

// The metrics in the order a vector must list them. The modified metrics MAV to
// MSA follow the same order as the base metrics AV to SA that they override.
enum Id { AV, AC, AT, PR, UI, VC, VI, VA, SC, SI, SA, E, CR, IR, AR, MAV, MAC, MAT, MPR, MUI, MVC, MVI, MVA, MSC,
          MSI, MSA };
constexpr Metric kMetrics[] = {
    {"AV", kAV, true},   {"AC", kAC, true},     {"AT", kAT, true},     {"PR", kPR, true},
    {"UI", kUI, true},   {"VC", kImpact, true}, {"VI", kImpact, true}, {"VA", kImpact, true},
    {"SC", kImpact, true}, {"SI", kImpact, true}, {"SA", kImpact, true}, {"E", kE},
    {"CR", kRequirement}, {"IR", kRequirement}, {"AR", kRequirement}, {"MAV", kMAV},
    {"MAC", kMAC},       {"MAT", kMAT},         {"MPR", kMPR},         {"MUI", kMUI},
    {"MVC", kMImpact},   {"MVI", kMImpact},     {"MVA", kMImpact},     {"MSC", kMImpact},
    {"MSI", kMSubsequent}, {"MSA", kMSubsequent}, {"S", kS},           {"AU", kAU},
    {"R", kR},           {"V", kV},             {"RE", kRE},           {"U", kU},
};

// The MacroVector scores, by EQ1, EQ2, the EQ3-EQ6 pair (00, 01, 10, 11, 21;
// EQ3 2 with EQ6 0 does not exist) and then EQ4 and EQ5 (00, 01, ..., 22).
constexpr double kMacroScores[3][2][5][9] = {
    {{{10.0, 9.8, 9.5, 10.0, 9.3, 9.1, 9.3, 8.9, 8.1},
      {9.9, 9.5, 9.2, 9.6, 8.7, 8.1, 9.0, 8.0, 6.8},
      {9.8, 9.5, 9.0, 9.3, 8.9, 8.1, 8.8, 7.8, 6.9},
      {9.5, 9.2, 8.4, 9.2, 8.1, 6.5, 8.0, 7.0, 4.8},
      {9.2, 8.2, 7.2, 7.9, 6.9, 5.0, 6.9, 5.5, 2.7}},
     {{9.9, 9.5, 9.2, 9.5, 9.0, 8.4, 9.2, 8.2, 7.2},
      {9.7, 9.2, 8.5, 9.1, 8.3, 7.1, 8.1, 7.1, 5.3},
      {9.5, 9.2, 8.5, 9.2, 8.0, 7.0, 8.4, 7.1, 5.0},
      {9.3, 8.5, 7.3, 8.2, 7.2, 5.9, 7.0, 5.2, 3.0},
      {8.6, 7.5, 5.2, 7.1, 5.2, 2.9, 6.3, 2.9, 1.7}}},
    {{{9.8, 9.4, 9.1, 9.4, 8.6, 7.7, 8.7, 7.4, 6.3},
      {9.5, 8.7, 8.1, 8.9, 7.4, 6.4, 7.5, 6.3, 4.9},
      {9.4, 8.8, 7.6, 8.6, 7.4, 5.9, 7.2, 5.7, 5.2},
      {8.9, 7.7, 6.7, 7.6, 5.8, 5.0, 5.7, 5.2, 2.5},
      {8.3, 7.0, 5.4, 6.5, 5.8, 2.6, 5.3, 2.1, 1.3}},
     {{9.5, 8.8, 7.6, 9.0, 7.5, 6.1, 7.7, 6.8, 5.2},
      {9.0, 7.6, 7.0, 7.7, 6.2, 5.3, 6.6, 5.9, 3.0},
      {8.9, 7.6, 6.2, 7.4, 5.7, 4.7, 6.1, 5.7, 2.4},
      {7.8, 6.7, 5.8, 5.9, 5.7, 2.3, 5.2, 2.9, 1.6},
      {7.1, 5.9, 3.0, 5.8, 2.6, 1.5, 2.3, 1.3, 0.6}}},
    {{{9.3, 8.6, 7.5, 8.6, 7.4, 5.6, 7.0, 5.2, 4.0},
      {8.7, 7.2, 5.8, 7.4, 6.1, 3.4, 5.4, 4.0, 2.2},
      {8.5, 7.4, 6.2, 7.2, 5.5, 4.6, 5.3, 3.4, 1.9},
      {7.5, 5.5, 5.1, 5.7, 4.1, 1.9, 3.6, 1.9, 0.8},
      {6.4, 5.1, 2.0, 4.7, 2.1, 1.1, 2.4, 0.9, 0.4}},
     {{8.8, 7.3, 6.0, 7.3, 5.9, 4.1, 5.4, 4.5, 2.0},
      {7.5, 5.3, 5.0, 5.5, 4.0, 2.0, 4.3, 2.2, 1.1},
      {7.5, 5.8, 4.0, 6.1, 4.8, 2.0, 4.6, 1.7, 0.8},
      {5.5, 4.5, 2.1, 5.1, 1.8, 0.9, 1.8, 0.7, 0.2},
      {5.3, 2.4, 1.4, 2.4, 1.2, 0.5, 1.0, 0.3, 0.1}}},
};

struct MacroVector {
  int eq1, eq2, eq3, eq4, eq5, eq6;
};

// The table's score, or nothing for a MacroVector beyond the table's levels.
std::optional<double> macroScore(MacroVector m) {
  if (m.eq1 > 2 || m.eq2 > 1 || m.eq3 > 2 || m.eq4 > 2 || m.eq5 > 2 || m.eq6 > 1) return std::nullopt;
  if (m.eq3 == 2 && m.eq6 == 0) return std::nullopt;
  const int pair = m.eq3 == 2 ? 4 : m.eq3 * 2 + m.eq6;
  return kMacroScores[m.eq1][m.eq2][pair][m.eq4 * 3 + m.eq5];
}

// The highest-severity vectors of each EQ level, as the values of the metrics
// the level looks at, in these orders: EQ1 AV PR UI; EQ2 AC AT; EQ3 with EQ6
// VC VI VA CR IR AR; EQ4 SC SI SA. (An EQ5 level is a single Exploit Maturity
// value, so the vector's distance from it is always 0.)
constexpr V kMaxEq1[3][3] = {{"NNN"}, {"ANN", "NLN", "NNP"}, {"PNN", "ALP"}};
constexpr V kMaxEq2[2][2] = {{"LN"}, {"HN", "LP"}};
constexpr V kMaxEq3Eq6[3][2][5] = {
    {{"HHHHHH"}, {"HHLMMH", "HHHMMM"}},
    {{"LHHHHH", "HLHHHH"}, {"LHLHMH", "LHHHMM", "HLHMHM", "HLLMHH", "LLHHHM"}},
    {{}, {"LLLHHH"}},
};
constexpr V kMaxEq4[3] = {"HSS", "HHH", "LLL"};

// The depth of each MacroVector level: one more than the largest severity
// distance within it, in steps of 0.1.
constexpr int kDepthEq1[3] = {1, 4, 5};
constexpr int kDepthEq2[2] = {1, 2};
constexpr int kDepthEq3Eq6[3][2] = {{7, 6}, {8, 8}, {0, 10}};
constexpr int kDepthEq4[3] = {6, 5, 4};

// Non-empty candidate lists from the fixed-size rows above.
template <std::size_t N>
std::span<const V> candidates(const V (&row)[N]) {
  std::size_t count = 0;
  while (count < N && !row[count].empty()) ++count;
  return {row, count};
}

// The severity level of a metric value: 0 for the most severe, up in steps of 0.1.
double level(Id metric, char value) {
  switch (metric) {
    case AV: return value == 'N' ? 0.0 : value == 'A' ? 0.1 : value == 'L' ? 0.2 : 0.3;
    case PR: return value == 'N' ? 0.0 : value == 'L' ? 0.1 : 0.2;
    case UI: return value == 'N' ? 0.0 : value == 'P' ? 0.1 : 0.2;
    case AC: return value == 'L' ? 0.0 : 0.1;
    case AT: return value == 'N' ? 0.0 : 0.1;
    case VC:
    case VI:
    case VA: return value == 'H' ? 0.0 : value == 'L' ? 0.1 : 0.2;
    case SC: return value == 'H' ? 0.1 : value == 'L' ? 0.2 : 0.3;
    case SI:
    case SA: return value == 'S' ? 0.0 : value == 'H' ? 0.1 : value == 'L' ? 0.2 : 0.3;
    case CR:
    case IR:
    case AR: return value == 'H' ? 0.0 : value == 'M' ? 0.1 : 0.2;
    default: return 0.0;
  }
}

class Vector {
 public:
  explicit Vector(std::vector<std::string_view> values) : values_(std::move(values)) {}

  // The value that scoring uses: an undefined Exploit Maturity counts as
  // Attacked and undefined security requirements as High (the worst cases); a
  // defined modified metric replaces its base metric.
  char effective(Id metric) const {
    const char value = raw(metric);
    if (metric == E && value == 'X') return 'A';
    if ((metric == CR || metric == IR || metric == AR) && value == 'X') return 'H';
    if (metric <= SA) {
      const char modified = raw(static_cast<Id>(MAV + metric));
      if (modified != 'X') return modified;
    }
    return value;
  }

  // 'X' for a metric the vector leaves out.
  char raw(Id metric) const { return values_[metric].empty() ? 'X' : values_[metric].front(); }

 private:
  std::vector<std::string_view> values_;
};

MacroVector macroVector(const Vector& v) {
  const auto is = [&v](Id metric, char value) { return v.effective(metric) == value; };
  MacroVector m{};
  if (is(AV, 'N') && is(PR, 'N') && is(UI, 'N')) {
    m.eq1 = 0;
  } else if ((is(AV, 'N') || is(PR, 'N') || is(UI, 'N')) && !is(AV, 'P')) {
    m.eq1 = 1;
  } else {
    m.eq1 = 2;
  }
  m.eq2 = is(AC, 'L') && is(AT, 'N') ? 0 : 1;
  if (is(VC, 'H') && is(VI, 'H')) {
    m.eq3 = 0;
  } else if (is(VC, 'H') || is(VI, 'H') || is(VA, 'H')) {
    m.eq3 = 1;
  } else {
    m.eq3 = 2;
  }
  if (v.raw(MSI) == 'S' || v.raw(MSA) == 'S') {
    m.eq4 = 0;
  } else if (is(SC, 'H') || is(SI, 'H') || is(SA, 'H')) {
    m.eq4 = 1;
  } else {
    m.eq4 = 2;
  }
  m.eq5 = is(E, 'A') ? 0 : is(E, 'P') ? 1 : 2;
  m.eq6 = (is(CR, 'H') && is(VC, 'H')) || (is(IR, 'H') && is(VI, 'H')) || (is(AR, 'H') && is(VA, 'H')) ? 0 : 1;
  return m;
}

// The severity distances of the vector from one highest-severity vector, per
// metric, in the order of Id (AV to AR).
struct Distances {
  std::array<double, AR + 1> of{};
  bool allNonNegative() const {
    return std::ranges::all_of(of, [](double d) { return d >= 0; });
  }
};

Distances distances(const Vector& v, V eq1, V eq2, V eq3eq6, V eq4) {
  const std::pair<Id, char> highest[] = {
      {AV, eq1[0]},    {PR, eq1[1]},    {UI, eq1[2]},    {AC, eq2[0]},    {AT, eq2[1]},
      {VC, eq3eq6[0]}, {VI, eq3eq6[1]}, {VA, eq3eq6[2]}, {CR, eq3eq6[3]}, {IR, eq3eq6[4]},
      {AR, eq3eq6[5]}, {SC, eq4[0]},    {SI, eq4[1]},    {SA, eq4[2]},
  };
  Distances d;
  for (const auto& [metric, value] : highest) {
    d.of[metric] = level(metric, v.effective(metric)) - level(metric, value);
  }
  return d;
}

// The distances from the first highest-severity vector of the MacroVector that
// is at least as severe as the vector in every metric; when none is, from the
// last one tried, as the reference calculator does.
Distances highestSeverityDistances(const Vector& v, const MacroVector& m) {
  Distances d;
  for (const V eq1 : candidates(kMaxEq1[m.eq1])) {
    for (const V eq2 : candidates(kMaxEq2[m.eq2])) {
      for (const V eq3eq6 : candidates(kMaxEq3Eq6[m.eq3][m.eq6])) {
        d = distances(v, eq1, eq2, eq3eq6, kMaxEq4[m.eq4]);
        if (d.allNonNegative()) return d;
      }
    }
  }
  return d;
}

double score(const Vector& v) {
  const bool no_impact = std::ranges::all_of(std::array{VC, VI, VA, SC, SI, SA},
                                             [&v](Id metric) { return v.effective(metric) == 'N'; });
  if (no_impact) return 0.0;

  const MacroVector m = macroVector(v);
  const double value = *macroScore(m);

  // 1a. The score difference to the next lower MacroVector of each EQ, where one exists.
  MacroVector lower1 = m, lower2 = m, lower4 = m, lower5 = m;
  ++lower1.eq1;
  ++lower2.eq2;
  ++lower4.eq4;
  ++lower5.eq5;
  std::optional<double> lower3eq6;
  if (m.eq3 == 0 && m.eq6 == 0) {  // 00 leads to 01 and to 10: the higher of the two
    MacroVector left = m, right = m;
    ++left.eq6;
    ++right.eq3;
    lower3eq6 = std::max(*macroScore(left), *macroScore(right));
  } else {
    MacroVector next = m;
    if (m.eq3 == 1 && m.eq6 == 0) {
      ++next.eq6;  // 10 to 11
    } else if (m.eq6 == 1 && m.eq3 < 2) {
      ++next.eq3;  // 01 to 11, 11 to 21
    } else {
      ++next.eq3;  // 21 has no lower level
      ++next.eq6;
    }
    lower3eq6 = macroScore(next);
  }

  // 1b. The severity distances from the MacroVector's highest-severity vectors.
  const Distances d = highestSeverityDistances(v, m);
  constexpr double kStep = 0.1;
  const double distance[] = {
      d.of[AV] + d.of[PR] + d.of[UI],
      d.of[AC] + d.of[AT],
      d.of[VC] + d.of[VI] + d.of[VA] + d.of[CR] + d.of[IR] + d.of[AR],
      d.of[SC] + d.of[SI] + d.of[SA],
  };
  const double depth[] = {
      kDepthEq1[m.eq1] * kStep,
      kDepthEq2[m.eq2] * kStep,
      kDepthEq3Eq6[m.eq3][m.eq6] * kStep,
      kDepthEq4[m.eq4] * kStep,
  };
  const std::optional<double> lower[] = {macroScore(lower1), macroScore(lower2), lower3eq6, macroScore(lower4)};

  // 1c, 1d and 2. The mean, over the EQs that have a lower MacroVector, of the
  // score difference scaled by the share of the level's depth that the vector's
  // distance covers. EQ5 counts with a share of 0: its levels are a single value.
  int existing = 0;
  double normalized_sum = 0;
  for (std::size_t eq = 0; eq < 4; ++eq) {
    if (lower[eq]) {
      ++existing;
      normalized_sum += (value - *lower[eq]) * (distance[eq] / depth[eq]);
    }
  }
  if (macroScore(lower5)) {
    ++existing;
    normalized_sum += 0.0;
  }
  const double mean = existing == 0 ? 0 : normalized_sum / existing;

  // 3. Rounded to one decimal, half up; the small lift keeps a value that the
  // arithmetic left one unit in the last place below a tie from rounding down.
  const double clamped = std::clamp(value - mean, 0.0, 10.0);
  return std::round((clamped + std::pow(10.0, -6)) * 10) / 10;
}

}  // namespace

core::Result<double> ScoreV40(std::string_view vector) {
  CORE_ASSIGN_OR_RETURN(const std::string_view body, StripPrefix(vector, "CVSS:4.0/", "4.0"));
  CORE_ASSIGN_OR_RETURN(auto values, ParseMetrics(body, kMetrics, true, "4.0"));
  return score(Vector(std::move(values)));
}

}  // namespace cvss
