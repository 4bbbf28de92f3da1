#include "vulns/work/vuln.hpp"

namespace work {

jsonenc::Value Vuln::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  out["id"] = ID;
  jsonenc::Value versions = jsonenc::Value::object();
  for (const std::string& version : Versions) versions[version] = jsonenc::Value::object();  // a set: in byte order
  out["versions"] = std::move(versions);
  out["ranges"] = jsonenc::Value(Ranges);
  if (!Summary.empty()) out["summary"] = Summary;
  if (!Details.empty()) out["details"] = Details;
  if (!Aliases.empty()) out["aliases"] = Aliases;
  if (!Severities.empty()) {
    jsonenc::Value list = jsonenc::Value::array();
    for (const Severity& severity : Severities) list.push_back({{"type", severity.Type}, {"score", severity.Score}});
    out["severity"] = std::move(list);
  }
  out["modified"] = timetext::FormatRFC3339Nano(Modified);
  out["published"] = timetext::FormatRFC3339Nano(Published);
  if (!References.empty()) {
    jsonenc::Value list = jsonenc::Value::array();
    for (const Reference& reference : References) list.push_back({{"type", reference.Type}, {"url", reference.URL}});
    out["references"] = std::move(list);
  }
  if (!CWEIDs.empty()) out["cwe_ids"] = CWEIDs;
  return out;
}

}  // namespace work
