/*
 * Attaches help text and flag tags to a field descriptor and reads the flags back; both walk one
 * table pairing each KeyFlag bit with its tag name, so the table's order fixes flagNames' order.
 */
#include "internal/key_desc.hpp"

#include <array>
#include <utility>

namespace config {
namespace {

constexpr std::array<std::pair<KeyFlag, std::string_view>, 4> kFlagTags = {{
    {kInternal, "internal"},
    {kHup, "hup"},
    {kConfigApi, "config_api"},
    {kExperimental, "experimental"},
}};

}  // namespace

gcfgenv::FieldDesc key(gcfgenv::FieldDesc field, std::string_view help, unsigned flags) {
  field.tags.push_back({kHelpTag, help});
  for (const auto& [flag, name] : kFlagTags) {
    if ((flags & flag) != 0) {
      field.tags.push_back({name, "true"});
    }
  }
  return field;
}

std::vector<std::string_view> flagNames(const gcfgenv::FieldDesc& field) {
  std::vector<std::string_view> names;
  for (const auto& [flag, name] : kFlagTags) {
    // Only the exact value "true" counts; a flag tag with any other value is not reported.
    if (field.TagValue(name) == "true") {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace config
