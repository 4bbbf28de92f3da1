#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "python-packaging/marker/marker.hpp"
#include "requirements/requirements.hpp"

// PyPI requirements lines: PEP 508 requirements with extras and environment
// markers, comments, option words and directive lines.
namespace requirements {

// The most lines a project with an environment marker may have, and all such
// projects together, when the limits apply.
inline constexpr std::size_t kMaxMarkedProjectLines = 100;
inline constexpr std::size_t kMaxMarkedLines = 1000;

struct PeeledText {
  std::string text;                     // the other lines, comments removed, each ending with "\n"
  std::vector<std::string> directives;  // the lines beginning with "--", comments removed
};

// Sets the directive lines of a text aside; comment-only and blank lines are dropped.
core::Result<PeeledText> PeelDirectiveLines(std::istream& in);

struct PyPIRequirements {
  Requirements requirements{};
  std::vector<std::string> directives{};  // the known directive names met, in order, with repeats
};

// Parses a PyPI text: its known directives (KnownDirectives()) are named, not
// parsed; other directive lines go through the line grammar after the rest.
core::Result<PyPIRequirements> parsePyPIRawWith(std::istream& in, LineParser parse_line, MergeFunc merge);

// One record per canonical project name, every source line kept as a RootLine
// when one of the project's lines has an environment marker. With `limits`, a
// marked project may have at most kMaxMarkedProjectLines lines and all of them
// together kMaxMarkedLines.
core::Result<PyPIRequirements> parsePyPIWithMarkers(std::istream& in, bool limits);

// The canonical name and the specifier text of a bare requirement.
core::Result<Requirement> parseLinePyPI(std::string_view bare, std::string_view extras);
// As parseLinePyPI, with the normalised extras.
core::Result<Requirement> parseLinePyPIWithExtras(std::string_view bare, std::string_view extras);
// As parseLinePyPIWithExtras, with one RootLine holding the line's marker.
core::Result<Requirement> parseLinePyPIWithMarker(std::string_view raw, std::string_view bare,
                                                  std::string_view extras);

// The extras of a bracket group, trimmed, lower-cased, each run of "-" and "_" as
// one "-", without empty items and repeats.
std::vector<std::string> normalizePyPIExtras(std::string_view extras);

struct PyPIRootLine {
  std::string name;                // canonical; empty when the line is no PEP 508 requirement
  pypkg::marker::Marker marker{};  // the empty marker when the line has none
  bool has_url = false;            // a direct reference
};

// The marker of a raw line: of the PEP 508 requirement it holds, or else of the
// text after its first ";" without option words.
core::Result<PyPIRootLine> PyPILineMarker(std::string_view raw);

// One PEP 508 requirement line; its failure is the PEP 508 parser's own, with
// credentials of URLs hidden.
core::Result<PyPIRootLine> ParsePyPIRootLine(std::string_view line);

// MergeRequirementsDefault, adding the new extras that are not yet there.
void MergeRequirementsPyPIExtras(Requirements& requirements, Requirement requirement);
// MergeRequirementsPyPIExtras, adding the new RootLines after the stored ones.
void MergeRequirementsPyPIMarkers(Requirements& requirements, Requirement requirement);

}  // namespace requirements
