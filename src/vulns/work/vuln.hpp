#pragma once

#include <set>
#include <string>
#include <vector>

#include "jsonenc/jsonenc.hpp"
#include "timetext/timetext.hpp"

namespace work {

// One vulnerability as the vulnerability feed describes it.
struct Vuln {
  struct Severity {
    std::string Type;   // the scoring system, such as "CVSS_V3"
    std::string Score;  // the vector or the value
  };
  struct Reference {
    std::string Type;
    std::string URL;
  };

  std::string ID;
  std::set<std::string> Versions;     // the affected versions
  std::vector<jsonenc::Value> Ranges;  // the affected ranges, as the feed gives them
  std::string Summary;
  std::string Details;
  std::vector<std::string> Aliases;
  std::vector<Severity> Severities;
  timetext::ZonedTime Modified;
  timetext::ZonedTime Published;
  std::vector<Reference> References;
  std::vector<std::string> CWEIDs;

  // {"id", "versions" (an object whose keys are the versions and whose values
  // are empty objects), "ranges", "summary", "details", "aliases", "severity",
  // "modified", "published", "references", "cwe_ids"}; the texts and lists
  // after "ranges" but the times are left out when empty.
  jsonenc::Value ToJSON() const;
};

}  // namespace work
