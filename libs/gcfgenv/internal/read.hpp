#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "gcfgenv/gcfgenv.hpp"
#include "gcfgenv/schema.hpp"
#include "internal/fields.hpp"

// The steps of reading a record, exposed to the module's tests.
namespace gcfgenv {

// The process environment as name -> value, each entry split at its first "=";
// entries without "=" are left out, and a later entry of a name wins.
using EnvMap = std::map<std::string, std::string, std::less<>>;
EnvMap mapFromEnviron();

// The text without a leading UTF-8 byte-order mark.
std::string_view maybeSkipBOM(std::string_view text);

// Reads the INI text into the record: a syntax error or a value its setting
// cannot take is the error; content without a place in the record comes back as
// the joined findings (or none).
core::Result<std::optional<core::Error>> readIniInto(std::string_view text, const RecordDesc& desc,
                                                    void* record);

// The file, then the environment of the snapshot.
core::Result<Report> readWithMapIntoReport(std::string_view text, const EnvMap& env, std::string_view prefix,
                                           const RecordDesc& desc, void* record);

struct EnvOutcome {
  std::vector<std::string> applied;
  std::vector<std::string> unrecognised;
};

// Applies the variables of the snapshot; `prefix` is empty or ends with "_".
core::Result<EnvOutcome> setGcfgWithEnvMap(const RecordDesc& desc, void* record, std::string_view prefix,
                                          const EnvMap& env);

// Reads the variable's text into the setting inside `owner`; a failure names the
// variable: "environment variable NAME: ...".
core::Status setField(const FlatField& field, void* owner, std::string_view variable, std::string_view text);

// Whether some subsection of the map has a non-empty name.
bool hasNamedSubsection(const SectionDesc& section, const void* map);

}  // namespace gcfgenv
