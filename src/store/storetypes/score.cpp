#include "store/storetypes/score.hpp"

#include "cvss/cvss.hpp"
#include "slog/logger.hpp"

namespace storetypes {

namespace {

// Below DEBUG: the program's standard log never shows these records.
constexpr auto kTrace = static_cast<slog::Level>(-8);

}  // namespace

void CalculatedScore::Set(std::string_view vector) {
  const std::string_view system = vector.substr(0, 8);
  core::Result<double> score = system == "CVSS:3.0"   ? cvss::BaseScoreV30(vector)
                               : system == "CVSS:3.1" ? cvss::BaseScoreV31(vector)
                               : system == "CVSS:4.0" ? cvss::ScoreV40(vector)
                                                      : cvss::BaseScoreV2(vector);
  if (score) {
    B = *score;
    return;
  }
  const std::string_view message = system == "CVSS:3.0"   ? "failed to parse CVSS 3.0 vuln score"
                                   : system == "CVSS:3.1" ? "failed to parse CVSS 3.1 vuln score"
                                   : system == "CVSS:4.0" ? "failed to parse CVSS 4.0 vuln score"
                                                          : "failed to parse CVSS vuln score";
  slog::Default().Log(slog::Context(), kTrace, message, "error", score.error().message());
}

jsonenc::Value CalculatedScore::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  if (B) out["base_score"] = *B;
  return out;
}

core::Status CalculatedScore::UnmarshalJSON(const jsondec::Json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "CalculatedScore"));
  const jsondec::Json* score = jsondec::Find(value, "base_score");
  if (score == nullptr || score->is_null()) return {};
  if (!score->is_number()) {
    return core::fail("json: cannot unmarshal {} into field base_score of type float64", score->type_name());
  }
  B = score->get<double>();
  return {};
}

}  // namespace storetypes
