/*
 * Rebuilds DESCRIPTION-style control text from a package node. ReconstructControlFields turns the
 * node's dependency lists and text fields into 13 strings in kControlFields order, using
 * reconstructDepField for the lists and ReplaceR to work the node's R requirement into Depends.
 * writePackageBody then writes each string through writeField, which drops empty values and puts
 * multi-line ones into continuation form.
 */
#include "graph/control.hpp"

#include "store/storetypes/rdeps.hpp"

namespace graph {

namespace {

// Only line feeds are removed, so "MIT\n\n" becomes "MIT". Without this, writeField would end such
// a value with a line holding a single space.
std::string_view withoutTrailingLineFeeds(std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string reconstructDepField(std::span<const RDependency> entries) {
  std::string field;
  for (const RDependency& entry : entries) {
    if (!field.empty()) field += ", ";
    field += entry.Name;
    // An entry with only an operator or only a version is written as the bare name. For example,
    // {half, >=, ""} gives "half".
    if (!entry.Operator.empty() && !entry.Version.empty()) {
      field += " (" + entry.Operator + " " + entry.Version + ")";
    }
  }
  return field;
}

void writeField(std::string& builder, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  std::string continued;
  continued.reserve(value.size());
  // Every line feed gets a space after it, so "a\nb" becomes "a\n b".
  for (const char c : value) {
    continued += c;
    if (c == '\n') continued += ' ';
  }
  // A blank line becomes " ."; replacements run left to right without overlap.
  std::string converted;
  converted.reserve(continued.size());
  // A match consumes three characters, so in "a\n\n\nb", which reads "a\n \n \nb" after the step
  // above, only the first blank line becomes " ." and the second stays a single space.
  for (std::size_t i = 0; i < continued.size();) {
    if (continued.compare(i, 3, "\n \n") == 0) {
      converted += "\n .\n";
      i += 3;
    } else {
      converted += continued[i++];
    }
  }
  // One closing line feed ends the field.
  builder.append(name).append(": ").append(converted).append("\n");
}

std::array<std::string, 13> ReconstructControlFields(const PackageMeta& meta) {
  // Depends is the first result of ReplaceR applied to the joined Depends list and the node's
  // RDep. In the test, methods plus "R (>= 4.1)" gives "methods, R (>= 4.1)".
  return {std::string(meta.Priority),
          storetypes::ReplaceR(meta.RDep, reconstructDepField(meta.Depends)).first,
          reconstructDepField(meta.Imports),
          reconstructDepField(meta.LinkingTo),
          reconstructDepField(meta.Suggests),
          reconstructDepField(meta.Enhances),
          std::string(meta.LicenseIsFOSS),
          std::string(meta.LicenseRestrictsUse),
          std::string(meta.NeedsCompilation),
          std::string(meta.OSType),
          std::string(withoutTrailingLineFeeds(meta.License)),
          std::string(meta.Archs),
          std::string(withoutTrailingLineFeeds(meta.SysReqs))};
}

void writePackageBody(std::string& builder, const PackageMeta& meta) {
  const auto fields = ReconstructControlFields(meta);
  // writeField drops empty fields, so a default node writes nothing at all.
  for (std::size_t i = 0; i < fields.size(); ++i) writeField(builder, kControlFields[i], fields[i]);
}

}  // namespace graph
