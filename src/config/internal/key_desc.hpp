#pragma once

#include <string_view>

#include "gcfgenv/schema.hpp"

// How the configuration's descriptor tables annotate their keys.
namespace config {

// Key flags, kept as tags with the value "true".
enum KeyFlag : unsigned {
  kInternal = 1,      // "internal": left out of the public documentation
  kHup = 2,           // "hup": re-applied on the hang-up signal
  kConfigApi = 4,     // "config_api": exposed through the configuration interface
  kExperimental = 8,  // "experimental": part of an experimental feature
};

inline constexpr std::string_view kHelpTag = "help";
inline constexpr std::string_view kDocumentedDefaultTag = "default";

// The field with its help text and flags as tags.
gcfgenv::FieldDesc key(gcfgenv::FieldDesc field, std::string_view help, unsigned flags = 0);

// The names of the flag tags a field carries, in KeyFlag order.
std::vector<std::string_view> flagNames(const gcfgenv::FieldDesc& field);

}  // namespace config

// One key of the structure named `Section` in the enclosing scope:
// CONFIG_KEY(DataDir, "help text", kInternal | kHup).
#define CONFIG_KEY(member, ...) ::config::key(::gcfgenv::Field<&Section::member>(#member), __VA_ARGS__)
