/*
 * Converts blocklist rules and known vulnerabilities to and from JSON. Each decoder fills a copy
 * and assigns it to the object only after every field has been read, so a failing document leaves
 * the object as it was. Publication times use RFC 3339 with nanoseconds, and the zero-time text
 * stands for an absent time in both directions.
 */
#include "store/storetypes/records.hpp"

namespace storetypes {

namespace {

// Go's zero time, which the server writes for a time it does not know.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

}  // namespace

jsonenc::Value ShortBlocklistRuleRecord::ToJSON() const {
  return {{"id", Id}, {"description", Description.ToJSON()}};
}

core::Status ShortBlocklistRuleRecord::UnmarshalJSON(const jsondec::Json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "ShortBlocklistRuleRecord"));
  // Reading into a copy keeps *this unchanged when a later field fails.
  ShortBlocklistRuleRecord read = *this;
  CORE_TRY(jsondec::Get(value, "id", read.Id));
  // An absent description leaves the previous one in place.
  if (const jsondec::Json* description = jsondec::Find(value, "description")) {
    CORE_TRY(read.Description.UnmarshalJSON(*description));
  }
  *this = std::move(read);
  return {};
}

jsonenc::Value PackageVuln::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  out["id"] = Id;
  if (!Summary.empty()) out["summary"] = Summary;
  if (!Aliases.empty()) out["aliases"] = Aliases;
  // An absent time is written as the zero time so that the field is always present.
  out["published"] = Published ? timetext::FormatRFC3339Nano(*Published) : std::string(kZeroTime);
  if (!Severities.empty()) {
    jsonenc::Value list = jsonenc::Value::array();
    for (const Severity& severity : Severities) {
      jsonenc::Value entry = {{"type", severity.Type}, {"score", severity.Score}};
      if (severity.CalculatedScore) entry["calculated_score"] = severity.CalculatedScore->ToJSON();
      list.push_back(std::move(entry));
    }
    out["severity"] = std::move(list);
  }
  return out;
}

core::Status PackageVuln::UnmarshalJSON(const jsondec::Json& value) {
  CORE_TRY(jsondec::ExpectObject(value, "PackageVuln"));
  PackageVuln read = *this;
  CORE_TRY(jsondec::Get(value, "id", read.Id));
  CORE_TRY(jsondec::Get(value, "summary", read.Summary));
  CORE_TRY(jsondec::Get(value, "aliases", read.Aliases));
  std::string published;
  CORE_TRY(jsondec::Get(value, "published", published));
  // Both an empty string and the zero time mean no publication time.
  if (!published.empty() && published != kZeroTime) {
    CORE_ASSIGN_OR_RETURN(read.Published, timetext::Parse(timetext::Layout::kRFC3339, published));
  }
  // Each severity is decoded by the lambda; an absent or null calculated_score leaves the optional
  // empty.
  CORE_TRY(jsondec::GetList(value, "severity", read.Severities,
                            [](const jsondec::Json& element, Severity& severity) -> core::Status {
                              CORE_TRY(jsondec::ExpectObject(element, "Severity"));
                              CORE_TRY(jsondec::Get(element, "type", severity.Type));
                              CORE_TRY(jsondec::Get(element, "score", severity.Score));
                              const jsondec::Json* score = jsondec::Find(element, "calculated_score");
                              if (score == nullptr || score->is_null()) return {};
                              return severity.CalculatedScore.emplace().UnmarshalJSON(*score);
                            }));
  *this = std::move(read);
  return {};
}

}  // namespace storetypes
