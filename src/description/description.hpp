#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/storetypes/nullable.hpp"
#include "util/plain_version.hpp"

// The DESCRIPTION file of an R package and its dependency fields.
namespace description {

// The plain-text record of a whole DESCRIPTION file.
struct DescriptionPlain {
  std::string Encoding;
  std::string Package;
  std::string Type;
  std::string Title;
  std::string Version;
  std::string Date;
  std::string AuthorsR;  // "Authors@R"
  std::string License;
  std::string BugReports;
  std::string URL;
  std::string Description;
  std::string Depends;
  std::string Imports;
  std::string Suggests;
  std::string LinkingTo;
  std::string Enhances;
  std::string LazyData;
  std::string NeedsCompilation;
  std::string Packaged;
  std::string Priority;
  std::string Author;
  std::string Maintainer;
  std::string Repository;
  std::string DatePublication;  // "Date/Publication"
  std::string SystemReqs;       // "SystemRequirements"
  std::string RemoteSha;
  std::string Collate;
  std::string BiocViews;  // "biocViews"
  std::string Built;
  std::string Archs;
  std::string OSType;  // "OS_type"

  // Decodes one DCF paragraph into the record; fields whose key is absent keep
  // their value. On success the dependency fields, License and SystemReqs lose
  // their trailing line breaks; on failure (the reader's error, unchanged) the
  // record is left as it was.
  core::Status CleanUnmarshal(std::string_view text);

  // Date as a calendar date (2024-03-01).
  core::Result<storetypes::NullTime> ParseDate() const;

  // Date/Publication as "2024-03-01 10:20:30 UTC", else as "2024-03-01 10:20:30"
  // in UTC. A zone abbreviation carries no offset and is read as UTC.
  core::Result<storetypes::NullTime> ParseDatePublication() const;
};

// Operator codes of dependency entries: "==" (or none) 0, ">" 1, ">=" 2, "<" 3,
// "<=" 4. Any other text is not an operator.
std::optional<std::int16_t> OperatorFromString(std::string_view text);

// One dependency entry such as "R (>= 3.5.0)" or "methods".
struct Package {
  std::string Name;
  storetypes::NullInt16 Operator;  // valid when the entry has a constraint
  util::Version Version;           // unset when the entry has no constraint

  // Decodes one piece of a delimited list field. An entry that does not parse is
  // logged at DEBUG and leaves the package unchanged; it never fails, so one bad
  // entry does not stop the decoding of a field set.
  core::Status UnmarshalControl(std::string_view piece);

  // Same name, same version text and set flag, same operator code and validity.
  bool Equals(const Package& other) const;
};

// Parses one dependency entry: a name, optionally followed by a parenthesised
// constraint of an operator and a version ("pkg (>= 1.0)", "pkg(1.0)").
core::Result<Package> UnmarshalPackage(std::string_view entry);

// The thirteen dependency-related fields of a package file's field set. The
// values live in storage the record owns (one block for all of them), so they
// stay valid however long the record is kept and wherever it is moved.
class ParsedFieldSet {
 public:
  enum Field : std::uint8_t {
    kSystemReqs,           // "SystemRequirements"
    kDepends,              // "Depends"
    kImports,              // "Imports"
    kSuggests,             // "Suggests"
    kLinkingTo,            // "LinkingTo"
    kEnhances,             // "Enhances"
    kLicense,              // "License"
    kNeedsCompilation,     // "NeedsCompilation"
    kPriority,             // "Priority"
    kArchs,                // "Archs"
    kOSType,               // "OS_type"
    kLicenseIsFOSS,        // "License_is_FOSS"
    kLicenseRestrictsUse,  // "License_restricts_use"
    kFieldCount,
  };

  std::string_view Get(Field field) const {
    const Span span = spans_[field];
    return std::string_view(storage_).substr(span.begin, span.size);
  }

  std::string_view SystemReqs() const { return Get(kSystemReqs); }
  std::string_view Depends() const { return Get(kDepends); }
  std::string_view Imports() const { return Get(kImports); }
  std::string_view Suggests() const { return Get(kSuggests); }
  std::string_view LinkingTo() const { return Get(kLinkingTo); }
  std::string_view Enhances() const { return Get(kEnhances); }
  std::string_view License() const { return Get(kLicense); }
  std::string_view NeedsCompilation() const { return Get(kNeedsCompilation); }
  std::string_view Priority() const { return Get(kPriority); }
  std::string_view Archs() const { return Get(kArchs); }
  std::string_view OSType() const { return Get(kOSType); }
  std::string_view LicenseIsFOSS() const { return Get(kLicenseIsFOSS); }
  std::string_view LicenseRestrictsUse() const { return Get(kLicenseRestrictsUse); }

 private:
  friend ParsedFieldSet ParseDepsWithSystemReqs(std::string_view text);

  struct Span {
    std::size_t begin = 0;
    std::size_t size = 0;
  };

  std::string storage_;
  Span spans_[kFieldCount] = {};
};

// Reads the thirteen fields out of a field-set text in one pass: the first
// paragraph only, "#" lines skipped, other keys ignored, a line without ":"
// only ends the field before it. A value continued over lines ends with a line
// feed. Never fails.
ParsedFieldSet ParseDepsWithSystemReqs(std::string_view text);

// R's base packages ("base", "utils", ...). Exact, case-sensitive names; "R"
// itself is in neither set.
bool IsBasePackage(std::string_view name);

// R's recommended packages ("Matrix", "survival", ...).
bool IsRecommendedPackage(std::string_view name);

// Whether a dependency name must come from CRAN: false for "R" and for R's base
// and recommended packages, which every R installation has.
bool IsCRANDependencyName(std::string_view name);

}  // namespace description
