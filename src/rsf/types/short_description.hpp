#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace rsftypes {

// The field set of a package file: one DCF paragraph.
struct ShortDescription {
  std::string Title;
  std::string Priority;
  std::string Depends;
  std::string Imports;
  std::string LinkingTo;
  std::string Suggests;
  std::string Enhances;
  std::string LicenseIsFOSS;        // "License_is_FOSS"
  std::string LicenseRestrictsUse;  // "License_restricts_use"
  std::string NeedsCompilation;
  std::string OSType;  // "OS_type"
  std::string License;
  std::string Archs;
  std::string SystemReqs;  // "SystemRequirements"

  // Decodes one paragraph; fields whose key is absent keep their value. Cuts the
  // trailing line breaks of the dependency fields, License and SystemReqs. A
  // decoding error is returned unchanged and leaves the record as it was.
  core::Status CleanUnmarshal(std::string_view text);

  // Decodes one paragraph as it stands, multi-line values keeping their final
  // line break; fields whose key is absent keep their value. A decoding error is
  // returned unchanged and leaves the record as it was.
  core::Status Unmarshal(std::string_view text);

  // The record as one paragraph in the stored field-set form (dcf's
  // EncodeParagraph): fields in declared order, empty ones left out.
  core::Result<std::string> Marshal() const;

  // The alternatives of License, or {"UNKNOWN"} when there are none.
  std::vector<std::string> GetLicenses() const;

  bool operator==(const ShortDescription&) const = default;
};

}  // namespace rsftypes
