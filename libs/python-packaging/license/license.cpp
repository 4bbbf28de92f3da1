#include "python-packaging/license/license.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "jsondec/jsondec.hpp"

namespace pypkg::license {

// The bytes of the embedded data files.
std::string_view pypiLicensesJson();
std::string_view spdxLicensesJson();

namespace {

constexpr std::string_view kUnknownType = "Unknown";
constexpr std::string_view kOsiApproved = "OSI Approved";
// Applies to the trimmed License field; "MIT OR " plus 194 bytes is 201 and gives no types.
constexpr size_t kMaxLicenseFieldBytes = 200;

// One row of pypi_licenses.json.
struct PyPILicense {
  std::string Classifier;
  std::string Name;
  std::string SPDXIdentifier;  // "Unknown" once loaded when SPDXNotIncluded
  bool SPDXNotIncluded = false;
};

// Only A to Z change; every other byte, UTF-8 included, passes through, so non-ASCII letters still
// differ by case.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return out;
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  return lowerAscii(a) == lowerAscii(b);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// An embedded data file's document; a malformed one is a fault of this build.
jsondec::Json embeddedDocument(std::string_view name, std::string_view json) {
  auto document = jsondec::Parse(json);
  if (!document) {
    fatal(fmt::format("license: embedded {} is malformed: {}", name, document.error().message()));
  }
  return *std::move(document);
}

void mustRead(std::string_view name, const core::Status& read) {
  if (!read) {
    fatal(fmt::format("license: embedded {} is malformed: {}", name, read.error().message()));
  }
}

const absl::flat_hash_map<std::string, PyPILicense>& pypiLicenseTable() {
  // Rows are keyed by Name, the last part of a classifier, and insert_or_assign lets a later row
  // with the same Name replace an earlier one.
  static const auto table = [] {
    constexpr std::string_view kName = "pypi_licenses.json";
    absl::flat_hash_map<std::string, PyPILicense> rows;
    for (const jsondec::Json& row : embeddedDocument(kName, pypiLicensesJson())) {
      PyPILicense license;
      // All four Get calls run while the list is built, before any result is checked; the first
      // failure aborts.
      for (const core::Status& read :
           {jsondec::Get(row, "Classifier", license.Classifier), jsondec::Get(row, "Name", license.Name),
            jsondec::Get(row, "SPDXIdentifier", license.SPDXIdentifier),
            jsondec::Get(row, "SPDXNotIncluded", license.SPDXNotIncluded)}) {
        mustRead(kName, read);
      }
      if (license.SPDXNotIncluded) {
        license.SPDXIdentifier = kUnknownType;
      }
      rows.insert_or_assign(license.Name, std::move(license));
    }
    return rows;
  }();
  return table;
}

// The SPDX License List: identifiers by their lower-case form, and the lower-case
// exception identifiers.
struct SpdxTables {
  absl::flat_hash_map<std::string, std::string> ids;
  absl::flat_hash_set<std::string> exceptions;
};

const SpdxTables& spdxTables() {
  static const auto tables = [] {
    SpdxTables out;
    constexpr std::string_view kName = "spdx_licenses.json";
    std::vector<std::string> ids;
    std::vector<std::string> exceptions;
    const jsondec::Json file = embeddedDocument(kName, spdxLicensesJson());
    mustRead(kName, jsondec::Get(file, "licenseIds", ids));
    mustRead(kName, jsondec::Get(file, "licenseExceptionIds", exceptions));
    // An empty list aborts, so lookups never run against an empty table.
    if (ids.empty() || exceptions.empty()) {
      fatal("license: embedded spdx_licenses.json carries no identifiers");
    }
    for (std::string& id : ids) {
      // "Unknown" in any letter case is left out, so a License field reading "unknown" cannot
      // become a type.
      if (!equalFoldAscii(id, kUnknownType)) {
        // try_emplace keeps the first spelling when two identifiers fold to the same lower-case
        // key.
        out.ids.try_emplace(lowerAscii(id), std::move(id));
      }
    }
    for (const std::string& exception : exceptions) {
      out.exceptions.insert(lowerAscii(exception));
    }
    return out;
  }();
  return tables;
}

// Tokens split at Unicode white space, with "(" and ")" tokens of their own.
std::vector<std::string> tokenizeSPDX(std::string_view expression) {
  std::vector<std::string> tokens;
  std::string current;
  // clear after the move leaves current empty whatever the moved-from string holds.
  const auto flush = [&] {
    if (!current.empty()) {
      tokens.push_back(std::move(current));
      current.clear();
    }
  };
  while (!expression.empty()) {
    const core::Rune rune = core::decode_rune(expression);
    const std::string_view text = expression.substr(0, rune.size);
    expression.remove_prefix(rune.size);
    if (rune.valid && core::is_space(rune.value)) {
      flush();
    } else if (text == "(" || text == ")") {
      flush();
      tokens.emplace_back(text);
    } else {
      current += text;
    }
  }
  flush();
  return tokens;
}

struct SpdxParts {
  std::vector<std::string> identifiers;  // each once, in order of first appearance
  std::vector<std::string> exceptions;   // every occurrence
};

// Operators and parentheses carry no structure here; only the words between them count. A trailing
// "+" becomes "-or-later" unless the word already ends that way: "GPL-2.0+" gives
// "GPL-2.0-or-later", and "LGPL-2.1-or-later+" gives "LGPL-2.1-or-later". Duplicates are matched
// by exact spelling, so "GPL-2.0-or-later" and "gpl-2.0-or-later" are both kept.
SpdxParts extractLicenseIdentifiers(const std::vector<std::string>& tokens) {
  SpdxParts parts;
  bool after_with = false;
  for (const std::string& token : tokens) {
    if (token == "(" || token == ")" || equalFoldAscii(token, "AND") || equalFoldAscii(token, "OR")) {
      continue;
    }
    // AND, OR and WITH match in any letter case, so a word spelt like one of them is never an
    // identifier.
    if (equalFoldAscii(token, "WITH")) {
      after_with = true;
      continue;
    }
    // The one word after WITH is an exception, never an identifier; "WITH x" alone gives no
    // identifiers.
    if (after_with) {
      parts.exceptions.push_back(token);
      after_with = false;
      continue;
    }
    std::string id = token;
    if (id.ends_with('+')) {
      id.pop_back();
      if (!id.ends_with("-or-later")) {
        id += "-or-later";
      }
    }
    if (std::ranges::find(parts.identifiers, id) == parts.identifiers.end()) {
      parts.identifiers.push_back(std::move(id));
    }
  }
  return parts;
}

SpdxParts parseSPDXExpressionParts(std::string_view expression) {
  // Blank or all-space text gives no parts at all.
  const std::string_view trimmed = core::trim_space(expression);
  if (trimmed.empty()) {
    return {};
  }
  return extractLicenseIdentifiers(tokenizeSPDX(trimmed));
}

// The listed spelling of every identifier the License field names, or nothing
// when it names anything the SPDX list does not hold.
std::vector<std::string> typesFromLicenseText(std::string_view license_field) {
  const std::string_view text = core::trim_space(license_field);
  if (text.empty() || text.size() > kMaxLicenseFieldBytes) {
    return {};
  }
  const SpdxTables& spdx = spdxTables();
  // The whole trimmed text is tried as one listed identifier before it is split.
  if (const auto whole = spdx.ids.find(lowerAscii(text)); whole != spdx.ids.end()) {
    return {whole->second};
  }
  const SpdxParts parts = parseSPDXExpressionParts(text);
  if (parts.identifiers.empty()) {
    return {};
  }
  // Any unlisted exception rejects the whole field, as in "Apache-2.0 WITH Bogus-exception".
  for (const std::string& exception : parts.exceptions) {
    if (!spdx.exceptions.contains(lowerAscii(exception))) {
      return {};
    }
  }
  std::vector<std::string> types;
  for (const std::string& id : parts.identifiers) {
    // One unlisted identifier rejects the whole field; "MIT License" fails on "License".
    const auto listed = spdx.ids.find(lowerAscii(id));
    if (listed == spdx.ids.end()) {
      return {};
    }
    // Different spellings can fold to one listed identifier: "gpl-2.0+ AND GPL-2.0-or-later" gives
    // only "GPL-2.0-or-later".
    if (std::ranges::find(types, listed->second) == types.end()) {
      types.push_back(listed->second);
    }
  }
  return types;
}

}  // namespace

std::vector<std::string> ParseSPDXExpression(std::string_view expression) {
  return parseSPDXExpressionParts(expression).identifiers;
}

std::vector<std::string> GetLicensesFromPyPIClassifiers(std::span<const std::string> classifiers) {
  std::vector<std::string> names;
  for (const std::string& classifier : classifiers) {
    if (!classifier.starts_with("License ::")) {
      continue;
    }
    // rfind picks the last "::", so a nested classifier gives only its final part; the "License
    // ::" prefix must match in letter case.
    const size_t last = classifier.rfind("::");
    names.emplace_back(core::trim_space(std::string_view(classifier).substr(last + 2)));
  }
  return names;
}

std::vector<std::string> StandardizeLicensePyPIClassifiers(std::span<const std::string> classifiers) {
  const auto& table = pypiLicenseTable();
  std::vector<std::string> types;
  for (const std::string& name : GetLicensesFromPyPIClassifiers(classifiers)) {
    // A bare "License :: OSI Approved" names no licence and is skipped. Names missing from the
    // table are skipped too rather than becoming "Unknown".
    if (name == kOsiApproved) {
      continue;
    }
    const auto row = table.find(name);
    if (row != table.end() && std::ranges::find(types, row->second.SPDXIdentifier) == types.end()) {
      types.push_back(row->second.SPDXIdentifier);
    }
  }
  if (types.empty()) {
    types.emplace_back(kUnknownType);
  }
  return types;
}

std::vector<std::string> Names(std::string_view expression, std::span<const std::string> classifiers,
                               std::string_view license_field) {
  if (std::vector<std::string> ids = ParseSPDXExpression(expression); !ids.empty()) {
    return ids;
  }
  if (std::vector<std::string> names = GetLicensesFromPyPIClassifiers(classifiers); !names.empty()) {
    return names;
  }
  // The field is returned as given, surrounding spaces included.
  return {license_field.empty() ? std::string("UNKNOWN") : std::string(license_field)};
}

std::vector<std::string> Types(std::string_view expression, std::span<const std::string> classifiers,
                               std::string_view license_field) {
  if (std::vector<std::string> ids = ParseSPDXExpression(expression); !ids.empty()) {
    return ids;
  }
  std::vector<std::string> types = StandardizeLicensePyPIClassifiers(classifiers);
  // True both when no licence was found and when every licence found maps to "Unknown".
  const bool only_unknown = types.size() == 1 && types.front() == kUnknownType;
  const std::vector<std::string> names = GetLicensesFromPyPIClassifiers(classifiers);
  // all_of over an empty list is true, so having no classifiers at all also lets the field be
  // read.
  const bool names_nothing_specific =
      std::ranges::all_of(names, [](const std::string& name) { return name == kOsiApproved; });
  // With {"License :: Other/Proprietary License"} and field "MIT" the result stays "Unknown",
  // because the classifier names a licence.
  if (only_unknown && names_nothing_specific) {
    if (std::vector<std::string> from_field = typesFromLicenseText(license_field); !from_field.empty()) {
      return from_field;
    }
  }
  return types;
}

}  // namespace pypkg::license
