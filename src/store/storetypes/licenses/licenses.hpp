#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/plain_version.hpp"

// R licence texts ("GPL (>= 2)", "MIT + file LICENSE", "GPL-2 | GPL-3") as SPDX
// licence identifiers, through a table of common free-text forms and the
// licence database of the R distribution with SPDX columns added.
namespace licenses {

// One row of the R licence database.
struct RLicense {
  std::string Name;
  std::string Abbrev;
  std::string RawVersion;  // JSON "Version"
  std::string SSS;         // short name such as "GPL-2"
  std::string OSI;
  std::string FSF;
  std::string File;
  std::string URL;
  std::string FOSS;
  std::string Extensible;
  std::string RestrictsUse;  // JSON "Restricts_use"
  std::string Note;
  std::string Labels;
  util::Version Version;  // parsed from RawVersion when the tables are built
  std::string SPDXIdentifier;
  bool SPDXNotIncluded = false;  // the licence has no SPDX identifier
  std::string SPDXIdentifierOrLater;
};

// The SPDX identifiers of a License text, one or more per alternative, in
// order; "Unknown" for every alternative without a translation. Never empty.
std::vector<std::string> StandardizeLicenseR(std::string_view license);

// The alternatives of a License text: the pieces between "|", trimmed, empty
// ones dropped.
std::vector<std::string> SplitLicenseStringR(std::string_view license);


// The built-in R licence database as JSON text.
std::string_view RLicensesJSON();

}  // namespace licenses
