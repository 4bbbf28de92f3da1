/*
 * Turns a CVSS vector into a numeric score and carries that score through JSON. Set matches the
 * vector's first eight characters against kSystems, falls back to the version 2 scorer, and
 * replaces B only when scoring succeeds; ToJSON and UnmarshalJSON map B to and from "base_score".
 */
#include "store/storetypes/score.hpp"

#include <algorithm>
#include <iterator>

#include "cvss/cvss.hpp"
#include "slog/logger.hpp"
#include "util/logutil/levels.hpp"

namespace storetypes {

namespace {

// A scoring system, chosen by the first eight characters of a vector.
struct System {
  std::string_view prefix;
  core::Result<double> (*score)(std::string_view vector);
  std::string_view failure;  // the message of a vector that does not parse
};

constexpr System kSystems[] = {
    {"CVSS:3.0", cvss::BaseScoreV30, "failed to parse CVSS 3.0 vuln score"},
    {"CVSS:3.1", cvss::BaseScoreV31, "failed to parse CVSS 3.1 vuln score"},
    {"CVSS:4.0", cvss::ScoreV40, "failed to parse CVSS 4.0 vuln score"},
};
constexpr System kVersion2 = {"", cvss::BaseScoreV2, "failed to parse CVSS vuln score"};

}  // namespace

void CalculatedScore::Set(std::string_view vector) {
  // substr clamps at the end, so a shorter or empty vector gives a shorter prefix that matches no
  // entry and goes to version 2.
  const std::string_view prefix = vector.substr(0, 8);
  const auto* system = std::ranges::find(kSystems, prefix, &System::prefix);
  if (system == std::end(kSystems)) system = &kVersion2;
  auto score = system->score(vector);
  if (!score) {
    // Below DEBUG: the program's standard log never shows these records.
    slog::Default().Log(slog::Context(), logutil::LevelTrace, system->failure, "error", score.error().message());
    return;
  }
  B = *score;
}

jsonenc::Value CalculatedScore::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  if (B) out["base_score"] = *B;
  return out;
}

core::Status CalculatedScore::UnmarshalJSON(const jsondec::Json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "CalculatedScore"));
  const jsondec::Json* score = jsondec::Find(value, "base_score");
  // A missing or null member leaves B as it was.
  if (score == nullptr || score->is_null()) return {};
  if (!score->is_number()) {
    // A non-numeric member fails without touching B.
    return core::fail("json: cannot unmarshal {} into field base_score of type float64", score->type_name());
  }
  B = score->get<double>();
  return {};
}

}  // namespace storetypes
