#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Licence names and SPDX types of a Python distribution, from its licence
// expression, its "License ::" trove classifiers and its free-text License field.
// None of these fail: metadata that says nothing usable gives "UNKNOWN" names and
// "Unknown" types.
namespace pypkg::license {

// The licence names: the expression's identifiers, else the classifiers' licence
// names, else the License field as given, else "UNKNOWN".
std::vector<std::string> Names(std::string_view expression, std::span<const std::string> classifiers,
                               std::string_view license_field);

// The licence types: the expression's identifiers, else the classifiers' SPDX
// identifiers; when those say only "Unknown" and no classifier names a licence
// beyond "OSI Approved", the SPDX identifiers the License field spells out.
std::vector<std::string> Types(std::string_view expression, std::span<const std::string> classifiers,
                               std::string_view license_field);

// The licence identifiers of an SPDX expression, in order of first appearance as
// written; "X+" reads as "X-or-later". Not checked against the SPDX list.
std::vector<std::string> ParseSPDXExpression(std::string_view expression);

// The last part of every classifier that begins with "License ::", in order,
// duplicates and "OSI Approved" kept.
std::vector<std::string> GetLicensesFromPyPIClassifiers(std::span<const std::string> classifiers);

// The SPDX identifiers of the classifiers' licences, each once ("Unknown" for a
// licence without one); the single entry "Unknown" when there are none.
std::vector<std::string> StandardizeLicensePyPIClassifiers(std::span<const std::string> classifiers);

}  // namespace pypkg::license
