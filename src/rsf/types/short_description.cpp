/*
 * Reads and writes ShortDescription as one DCF paragraph through a table that pairs each DCF key
 * with its member, and splits License into its alternatives. Both decoders share that table and
 * differ only in the list of members whose trailing line breaks are trimmed. Marshal walks the
 * same table, so the output order is the table's order.
 */
#include "rsf/types/short_description.hpp"

#include "dcf/dcf.hpp"
#include "store/storetypes/licenses/licenses.hpp"

namespace rsftypes {

namespace {

// The DCF key of each field, in declared order.
constexpr dcf::TextField<ShortDescription> kKeys[] = {
    {"Title", &ShortDescription::Title},
    {"Priority", &ShortDescription::Priority},
    {"Depends", &ShortDescription::Depends},
    {"Imports", &ShortDescription::Imports},
    {"LinkingTo", &ShortDescription::LinkingTo},
    {"Suggests", &ShortDescription::Suggests},
    {"Enhances", &ShortDescription::Enhances},
    {"License_is_FOSS", &ShortDescription::LicenseIsFOSS},
    {"License_restricts_use", &ShortDescription::LicenseRestrictsUse},
    {"NeedsCompilation", &ShortDescription::NeedsCompilation},
    {"OS_type", &ShortDescription::OSType},
    {"License", &ShortDescription::License},
    {"Archs", &ShortDescription::Archs},
    {"SystemRequirements", &ShortDescription::SystemReqs},
};

// The members CleanUnmarshal trims; Unmarshal passes an empty list, so every value stays as
// decoded.
constexpr std::string ShortDescription::*kTrimmed[] = {
    &ShortDescription::Depends,    &ShortDescription::Imports,  &ShortDescription::Suggests,
    &ShortDescription::LinkingTo,  &ShortDescription::Enhances, &ShortDescription::License,
    &ShortDescription::SystemReqs,
};

}  // namespace

core::Status ShortDescription::CleanUnmarshal(std::string_view text) {
  return dcf::DecodeFields(text, *this, kKeys, kTrimmed);
}

core::Status ShortDescription::Unmarshal(std::string_view text) {
  return dcf::DecodeFields(text, *this, kKeys, {});
}

core::Result<std::string> ShortDescription::Marshal() const {
  dcf::Paragraph paragraph;
  paragraph.fields.reserve(std::size(kKeys));
  // All fourteen fields are handed to the encoder in table order, empty ones included.
  for (const auto& [key, member] : kKeys) {
    paragraph.fields.push_back({std::string(key), this->*member});
  }
  return dcf::EncodeParagraph(paragraph);
}

// When the split yields no alternatives, the result is the single entry "UNKNOWN" rather than an
// empty list.
std::vector<std::string> ShortDescription::GetLicenses() const {
  std::vector<std::string> licenses = licenses::SplitLicenseStringR(License);
  if (licenses.empty()) {
    return {"UNKNOWN"};
  }
  return licenses;
}

}  // namespace rsftypes
