#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "graph/model.hpp"

// The control text of a package file: its dependency and licence fields
// written back as the field lines of a DESCRIPTION paragraph, the field-set
// data of a snapshot package entry.
namespace graph {

// Entries joined with ", ", each "name" or "name (op version)" when it has both.
std::string reconstructDepField(std::span<const RDependency> entries);

// Appends "name: value\n" in continuation form (a line feed is followed by a
// space, a blank line is written " ."); an empty value writes nothing.
void writeField(std::string& builder, std::string_view name, std::string_view value);

// The names of the control fields, in the order they are written.
inline constexpr std::array<std::string_view, 13> kControlFields = {
    "Priority",          "Depends",  "Imports",         "LinkingTo",
    "Suggests",          "Enhances", "License_is_FOSS", "License_restricts_use",
    "NeedsCompilation",  "OS_type",  "License",         "Archs",
    "SystemRequirements"};

// The texts of the control fields of a node, in kControlFields order; Depends
// carries the file's own R requirement.
std::array<std::string, 13> ReconstructControlFields(const PackageMeta& meta);

// Appends the control text of a node.
void writePackageBody(std::string& builder, const PackageMeta& meta);

}  // namespace graph
