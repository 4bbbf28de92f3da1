#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "rsf/types/short_description.hpp"

// The dependency fields of a package file's field set, brought to one normal
// form before the field set is stored: every entry parsed, entries that do not
// parse dropped, each written as "name" or "name (op version)", joined with ", ".
namespace dependency {

// One dependency entry with its operator and version kept as text.
struct Package {
  std::string Name;
  std::string Operator;
  std::string Version;

  // Decodes one piece of a delimited list field. An entry that does not parse is
  // logged at DEBUG and leaves the package empty; it never fails.
  core::Status UnmarshalControl(std::string_view piece);

  bool operator==(const Package&) const = default;
};

// Parses one entry: a name, optionally followed by a parenthesised constraint
// that ends the text ("pkg (>= 1.0)"; a bare version "pkg (1.0)" means "==").
core::Result<Package> UnmarshalPackage(std::string_view entry);

enum class PackageLinkType : std::int16_t {
  kImports = 0,
  kDepends = 1,
  kSuggests = 2,
  kLinkingTo = 3,
  kEnhances = 4,
};

struct PackageLinkRecord {
  PackageLinkType LinkType = PackageLinkType::kImports;
  std::string Name;
  std::string Operator;
  std::string Version;
};

// A field set with its five dependency fields also read as lists of entries.
struct FieldSetWithLinks {
  rsftypes::ShortDescription Fields;
  std::vector<Package> Depends;
  std::vector<Package> Imports;
  std::vector<Package> Suggests;
  std::vector<Package> LinkingTo;
  std::vector<Package> Enhances;

  // Decodes one paragraph: the text fields as they stand and each dependency
  // field split at "," into entries (an entry that does not parse stays empty).
  // A decoding error is the DCF reader's, unchanged.
  core::Status Unmarshal(std::string_view text);

  // Fills only the text fields, as ShortDescription::CleanUnmarshal does.
  core::Status CleanUnmarshal(std::string_view text) { return Fields.CleanUnmarshal(text); }

  std::vector<std::string> GetLicenses() const { return Fields.GetLicenses(); }
};

// The five dependency fields written from link records.
struct DependencyTexts {
  std::string Depends;
  std::string Imports;
  std::string Suggests;
  std::string LinkingTo;
  std::string Enhances;

  bool operator==(const DependencyTexts&) const = default;
};

// Each record as "name" or, with both operator and version, "name (op version)",
// joined with ", " per link type in record order.
DependencyTexts Dependencies(std::span<const PackageLinkRecord> records);

// The field set re-encoded with its dependency fields in normal form and only
// the fields of a ShortDescription kept; with `trim_system_reqs`,
// SystemRequirements loses its surrounding white space. A text that cannot be
// decoded or encoded is logged at DEBUG and returned unchanged.
std::string rewriteFS(std::string_view field_set, bool trim_system_reqs);

}  // namespace dependency
