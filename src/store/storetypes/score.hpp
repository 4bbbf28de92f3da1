#pragma once

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"

namespace storetypes {

// The numeric score of a CVSS vector.
struct CalculatedScore {
  std::optional<double> B;  // JSON "base_score", left out when absent

  // Scores a vector by its first eight characters: "CVSS:3.0", "CVSS:3.1" and
  // "CVSS:4.0" name their versions, anything else is read as version 2.0. A
  // vector that does not parse leaves the score as it was and is logged below
  // the debug level ("failed to parse CVSS 3.1 vuln score" with the reason).
  void Set(std::string_view vector);

  // The score, 0 when there is none.
  double Value() const { return B.value_or(0.0); }

  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const jsondec::Json& value);

  friend bool operator==(const CalculatedScore&, const CalculatedScore&) = default;
};

// The score of an optional record: 0 when it is absent.
inline double Value(const std::optional<CalculatedScore>& score) { return score ? score->Value() : 0.0; }

}  // namespace storetypes
