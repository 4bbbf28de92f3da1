#pragma once

#include <functional>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <absl/functional/function_ref.h>

#include "core/error.hpp"
#include "jsonenc/jsonenc.hpp"
#include "python-packaging/marker/marker.hpp"
#include "requirements/markers/markers.hpp"

// The grammar of requirements files (the files given with --file-in): one
// requested package a line, with comments, directive lines and option words mixed
// in. What a line means for a mirror belongs to the R and PyPI commands.
namespace requirements {

// One PyPI source line of a requirement.
struct RootLine {
  std::string Specs{};
  std::vector<std::string> Extras{};
  pypkg::marker::Marker Marker{};  // the empty marker when the line has none
};

// One requested package. Every field has a default, so designated initialisers
// may omit any.
struct Requirement {
  std::string Name{};                 // R names as written, PyPI names canonical
  std::vector<std::string> Extras{};  // R dependency types, or PyPI extras
  std::string Specs{};                // from the first operator on; empty: any version
  std::vector<markers::Clause> Markers{};
  std::vector<RootLine> RootLines{};  // PyPI only; never written

  // {"name", "extras" (when any), "specs", "markers" (when any)}
  jsonenc::Value ToJSON() const;
};

// Requirements by name; the key is the record's Name.
using Requirements = std::map<std::string, Requirement, std::less<>>;

using NameSet = std::set<std::string, std::less<>>;

// "include", "since" and "environment".
const NameSet& KnownDirectives();
// "suggests", "depends", "imports", "linking-to" and "all".
const NameSet& ValidExtras();
// ValidExtras() and "none".
const NameSet& ValidExtrasWithNone();

// "invalid extras": the cause of every error made by InvalidExtraError.
const core::Error& ErrInvalidExtras();

// An R line naming dependency types outside the allowed set.
struct InvalidExtraError {
  std::string PackageName{};
  std::vector<std::string> InvalidExtras{};  // in line order, normalised

  // "invalid extras for <name>: <a, b>"
  std::string Error() const;
  // The message as an error wrapping ErrInvalidExtras().
  core::Error ToError() const;
};

// The line without its comment ("#" to the end, with the white space before it),
// trimmed. Every "#" starts a comment, inside quotes or a URL too.
std::string RemoveComments(std::string_view line);

// A raw line taken apart by sanitize.
struct SanitizedLine {
  std::string requirement;  // the bare requirement
  std::string extras;       // the content of the first bracket group, trimmed
  std::string marker;       // the text after the first ";", trimmed
};

// Removes the comment, the bracket groups of extras, the marker and the option
// words ("--name" with an attached "=value") of a raw line.
SanitizedLine sanitize(std::string_view raw);

// Removes the option words, trims, drops one trailing backslash and trims again.
std::string removeOptions(std::string_view text);

// Whether a bare requirement is skipped: empty, an option or directive, a path,
// a URL, a direct or version-control reference.
bool isUnsupportedLine(std::string_view bare);

struct ParsedLine {
  std::string name;   // may be empty
  std::string specs;  // from the first operator on; empty when none
};

// A bare requirement: a name, then optionally a specifier text beginning with an
// operator. Fails with "unable to parse requirements line '<bare>'".
core::Result<ParsedLine> ParseLine(std::string_view bare);

struct Directive {
  std::string name;
  std::string value;
};

// "--since 2024-01-01", "--since=2024-01-01" and "--since" give the name "since"
// and the values "2024-01-01", "2024-01-01" and "".
Directive SplitDirective(std::string_view line);

// An R line: the name as written, its specifier text, and its dependency types
// lower-cased, each of which must be in `allowed` (else an InvalidExtraError).
core::Result<Requirement> parseLineCRANWith(std::string_view bare, std::string_view extras,
                                            const NameSet& allowed);
// parseLineCRANWith with ValidExtras().
core::Result<Requirement> parseLineCRAN(std::string_view bare, std::string_view extras);

// The non-empty items trimmed and lower-cased, all of them in `allowed`, with
// "all" and "none" only alone.
core::Result<std::vector<std::string>> ValidateExtras(const std::vector<std::string>& items,
                                                      const NameSet& allowed);

// A line parser: raw line, bare requirement and extras text in, one record out.
using LineParser = absl::FunctionRef<core::Result<Requirement>(std::string_view raw, std::string_view bare,
                                                               std::string_view extras)>;
// A line parser of the bare requirement and the extras text.
using BareLineParser =
    absl::FunctionRef<core::Result<Requirement>(std::string_view bare, std::string_view extras)>;
// Folds one more record into the map.
using MergeFunc = absl::FunctionRef<void(Requirements& requirements, Requirement requirement)>;

// Parses a requirements text. Every bad line is gathered into one error listing
// them in line order ("Unable to parse requirements file. The following errors
// occurred:"), closed by "Valid extras are ..." from `allowed` when a dependency
// type was refused. A read failure is returned alone. With `variables`, lines
// whose marker clauses do not hold for them are dropped.
core::Result<Requirements> parseRaw(std::istream& in, LineParser parse_line, const NameSet& allowed,
                                    MergeFunc merge, const markers::Variables* variables = nullptr);
core::Result<Requirements> parse(std::istream& in, BareLineParser parse_line, const NameSet& allowed,
                                 MergeFunc merge, const markers::Variables* variables = nullptr);

// The R requirements of a text, their dependency types limited to `allowed`.
core::Result<Requirements> ParseCRANWithValidExtras(std::istream& in, const NameSet& allowed,
                                                    MergeFunc merge);

// Stores a new name unchanged; for a known one joins the specifier texts with
// " || " (an empty text yields to the other) and drops the rest of the new record.
void MergeRequirementsDefault(Requirements& requirements, Requirement requirement);

// Stores the record under its name, replacing any earlier one.
void MergeRequirementsKeepLast(Requirements& requirements, Requirement requirement);

// For the sources of this module: the one error of a parse that gathered
// `failures`, with `closing` (when not empty) after the list.
core::Error parseFailures(const std::vector<core::Error>& failures, std::string_view closing);

}  // namespace requirements
