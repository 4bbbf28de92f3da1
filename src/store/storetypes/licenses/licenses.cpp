#include "store/storetypes/licenses/licenses.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <re2/re2.h>

#include "core/error.hpp"
#include "core/text.hpp"
#include "jsondec/jsondec.hpp"
#include "slog/logger.hpp"

namespace licenses {

namespace {

// Free-text licence forms seen in the wild and the R licence text each stands for.
constexpr std::pair<std::string_view, std::string_view> kLicenseAliases[] = {
    {"The Artistic License, Version 2.0", "Artistic-2.0"},
    {"Artistic 2.0", "Artistic-2.0"},
    {"Boost Software License", "BSL"},
    {"Boost Software License 1.0", "BSL"},
    {"BSL 1.0", "BSL"},
    {"CeCILL-2.0", "CeCILL-2"},
    {"GNU Public License", "GPL"},
    {"Gnu GPL", "GPL"},
    {"GNU GPL", "GPL"},
    {"GNU General Public License 2.0.", "GPL-2"},
    {"GPL 2.0", "GPL-2"},
    {"GPL version 2.0", "GPL-2"},
    {"GPL2.0", "GPL-2"},
    {"GPL Version 2", "GPL-2"},
    {"GNU GPL Version 2", "GPL-2"},
    {"GNU GPL version 2", "GPL-2"},
    {"GNU GPL version 2.", "GPL-2"},
    {"GPL (version 2)", "GPL-2"},
    {"GPL 2", "GPL-2"},
    {"GPL 2.", "GPL-2"},
    {"GPL version 2", "GPL-2"},
    {"GPL version 2 (June, 1991)", "GPL-2"},
    {"GPL version 2.", "GPL-2"},
    {"GPL2", "GPL-2"},
    {"GPL V2", "GPL-2"},
    {"GPL, version 2", "GPL-2"},
    {"GPL Version 3", "GPL-3"},
    {"GPL version 3", "GPL-3"},
    {"GNU General Public Licence (GPLv3)", "GPL-3"},
    {"GPL 3", "GPL-3"},
    {"GPL v3", "GPL-3"},
    {"GNU GPL v2.0 or greater", "GPL (>= 2)"},
    {"GPL 2.0 or higher", "GPL (>= 2)"},
    {"GPL 2.0 or newer", "GPL (>= 2)"},
    {"GPL version 2.0 or later", "GPL (>= 2)"},
    {"GPL version 2.0 or newer", "GPL (>= 2)"},
    {"GNU GPL (version 2 or later)", "GPL (>= 2)"},
    {"GNU GPL (version 2 or later); see the file COPYING for details", "GPL (>= 2)"},
    {"GNU GPL version 2 or newer", "GPL (>= 2)"},
    {"GNU General Public License version 2 or newer", "GPL (>= 2)"},
    {"GPL version 2 or later", "GPL (>= 2)"},
    {"GPL ( version 2 or later)", "GPL (>= 2)"},
    {"GPL (Version 2 or above)", "GPL (>= 2)"},
    {"GPL (Version 2 or later)", "GPL (>= 2)"},
    {"GPL (version 2 or higher)", "GPL (>= 2)"},
    {"GPL (version 2 or later)", "GPL (>= 2)"},
    {"GPL (version 2 or later, see the included file GPL)", "GPL (>= 2)"},
    {"GPL (version 2 or newer)", "GPL (>= 2)"},
    {"GPL 2 or later", "GPL (>= 2)"},
    {"GPL 2 or newer", "GPL (>= 2)"},
    {"GPL version 2 or any later version", "GPL (>= 2)"},
    {"GPL Version 2 or later", "GPL (>= 2)"},
    {"GPL Version 2 or later.", "GPL (>= 2)"},
    {"GPL Version 2 or newer", "GPL (>= 2)"},
    {"GPL Version 2 or newer.", "GPL (>= 2)"},
    {"GPL version 2 (June, 1991) or later", "GPL (>= 2)"},
    {"GPL version 2 (or newer)", "GPL (>= 2)"},
    {"GPL version 2 or later.", "GPL (>= 2)"},
    {"GPL version 2 or newer", "GPL (>= 2)"},
    {"GPL version 2 or newer (see README).", "GPL (>= 2)"},
    {"GPL version 2 or newer.", "GPL (>= 2)"},
    {"GPL version 2, or, at your option, any newer version.", "GPL (>= 2)"},
    {"GPL Version 2 (or later)", "GPL (>= 2)"},
    {"GPL version 2 (or later)", "GPL (>= 2)"},
    {"GPL version 2 or higher", "GPL (>= 2)"},
    {"GPL2 or later", "GPL (>= 2)"},
    {"GPL>=2", "GPL (>= 2)"},
    {"GNU General Public License (version 2 or later)", "GPL (>= 2)"},
    {"GPL (version 3 or later)", "GPL (>= 3)"},
    {"GPL >=3", "GPL (>= 3)"},
    {"GPL or LGPL by your choice", "GPL | LGPL"},
    {"GPL, BSD", "GPL | BSD"},
    {"use under GPL2, or see file LICENCE", "GPL-2 | file LICENSE"},
    {"GNU LGPL (same as wxWidgets).", "LGPL"},
    {"LGPL2", "LGPL-2"},
    {"LGPL2.0", "LGPL-2"},
    {"LGPL version 2.1", "LGPL-2.1"},
    {"LGPL-v3", "LGPL-3"},
    {"LGPL >= 2.0", "LGPL (>= 2.0)"},
    {"LGPL Version 2 or later.", "LGPL (>= 2.0)"},
    {"LGPL version 2 or newer", "LGPL (>= 2.0)"},
    {"LGPL (version 2 or later)", "LGPL (>= 2.0)"},
    {"LGPL version 2 or later", "LGPL (>= 2.0)"},
    {"LGPL version 2.1 or later", "LGPL (>= 2.1)"},
    {"LGPL >=3", "LGPL (>= 3.0)"},
    {"Unlimited use and distribution.", "Unlimited"},
};

constexpr std::string_view kUnknown = "Unknown";

enum class Operator { kEqual, kNotEqual, kGreater, kGreaterEqual, kLess, kLessEqual };

// One comparison of a constraint. A VersionSpec holds every comma-separated piece, and all of them
// must hold.
struct VersionConstraint {
  Operator op;
  util::Version version;
};

using VersionSpec = std::vector<VersionConstraint>;

// The text fields of a database row by their JSON member names.
struct RowField {
  std::string_view key;
  // Points at the RLicense string that this key fills, so decodeRow can read every text field in
  // one loop.
  std::string RLicense::*member;
};

constexpr std::array<RowField, 15> kRowFields = {{
    {"Name", &RLicense::Name},
    {"Abbrev", &RLicense::Abbrev},
    {"Version", &RLicense::RawVersion},
    {"SSS", &RLicense::SSS},
    {"OSI", &RLicense::OSI},
    {"FSF", &RLicense::FSF},
    {"File", &RLicense::File},
    {"URL", &RLicense::URL},
    {"FOSS", &RLicense::FOSS},
    {"Extensible", &RLicense::Extensible},
    {"Restricts_use", &RLicense::RestrictsUse},
    {"Note", &RLicense::Note},
    {"Labels", &RLicense::Labels},
    {"SPDXIdentifier", &RLicense::SPDXIdentifier},
    {"SPDXIdentifierOrLater", &RLicense::SPDXIdentifierOrLater},
}};

// Fails on the first member jsondec::Get rejects. A value that is not an object fails before any
// field is read.
core::Result<RLicense> decodeRow(const jsondec::Json& object) {
  if (!object.is_object()) {
    return core::fail("a licence row is {}, not an object", object.type_name());
  }
  RLicense row;
  for (const RowField& field : kRowFields) {
    if (auto read = jsondec::Get(object, field.key, row.*field.member); !read) {
      return std::unexpected(read.error());
    }
  }
  if (auto read = jsondec::Get(object, "SPDXNotIncluded", row.SPDXNotIncluded); !read) {
    return std::unexpected(read.error());
  }
  return row;
}

// Decodes rows until the first bad one; what was decoded before it is kept.
core::Status decodeRows(std::string_view json, std::vector<RLicense>& rows) {
  auto document = jsondec::Parse(json);
  if (!document) {
    return std::unexpected(document.error());
  }
  if (!document->is_array()) {
    return core::fail("the licence list is {}, not an array", document->type_name());
  }
  // An empty array succeeds with no rows.
  for (const jsondec::Json& object : *document) {
    auto row = decodeRow(object);
    if (!row) {
      return std::unexpected(row.error());
    }
    rows.push_back(std::move(*row));
  }
  return {};
}

class Tables {
 public:
  // Aliases load before the database. A bad database is logged, not thrown, so the tables still
  // build from whatever rows decoded before the failure.
  Tables() {
    for (const auto& [alias, canonical] : kLicenseAliases) {
      aliases_.emplace(alias, canonical);
    }
    buildRLicenseDB();
  }

  // Alias lookup is an exact match on the trimmed alternative. "GPL or LGPL by your choice" is one
  // alternative; its alias "GPL | LGPL" splits into GPL and LGPL, and each converts to all its
  // versioned rows, five identifiers in all.
  std::vector<std::string> standardize(std::string_view license) const {
    std::vector<std::string> parts;
    for (std::string& part : SplitLicenseStringR(license)) {
      if (const auto alias = aliases_.find(part); alias != aliases_.end()) {
        for (std::string& canonical : SplitLicenseStringR(alias->second)) {
          parts.push_back(std::move(canonical));
        }
      } else {
        parts.push_back(std::move(part));
      }
    }
    // Only input with no non-blank alternative gets here, such as "" or " | ". Every other path
    // gives at least one identifier per part, because convert never returns an empty list.
    if (parts.empty()) {
      return {std::string(kUnknown)};
    }
    std::vector<std::string> identifiers;
    for (const std::string& part : parts) {
      for (std::string& identifier : convert(part)) {
        identifiers.push_back(std::move(identifier));
      }
    }
    return identifiers;
  }

 private:
  // Rows decoded before a failure are kept. The maps below store pointers into rows_, so rows_
  // must not grow or shrink after this loop.
  void buildRLicenseDB() {
    if (auto decoded = decodeRows(RLicensesJSON(), rows_); !decoded) {
      slog::Default().Error("Unable to read R licenses list", "error", decoded.error().message());
    }
    for (RLicense& row : rows_) {
      if (row.SPDXNotIncluded) {
        row.SPDXIdentifier = kUnknown;
      }
      if (!row.SSS.empty()) {
        // A later row with the same SSS replaces an earlier one.
        by_sss_[row.SSS] = &row;
      }
      // Rows without a version are keyed only by bare name and abbreviation. Rows with one go to
      // versioned_ and to the two joined-key maps.
      if (row.RawVersion.empty()) {
        // An empty name or abbreviation is no key: "+ file LICENSE" is no licence.
        for (const std::string* key : {&row.Name, &row.Abbrev}) {
          if (!key->empty()) {
            unversioned_[*key] = &row;
          }
        }
        continue;
      }
      // A version that does not parse becomes an empty util::Version.
      row.Version = util::ParseNewVersion(row.RawVersion).value_or(util::Version{});
      if (!row.Abbrev.empty()) {
        versioned_[row.Abbrev].push_back(&row);
        // Abbreviation and version join with a hyphen, name and version with a space, because
        // convert turns " version " into one space before it looks up these keys.
        by_abbrev_version_[row.Abbrev + "-" + row.RawVersion] = &row;
      }
      if (!row.Name.empty()) {
        versioned_[row.Name].push_back(&row);
        by_name_version_[row.Name + " " + row.RawVersion] = &row;
      }
    }
  }

  // The identifiers of one alternative of a License text.
  std::vector<std::string> convert(std::string_view part) const {
    // These texts name no licence, so they go straight to Unknown.
    if (part == "Unlimited" || part == "file LICENSE" || part == "file LICENCE") {
      return {std::string(kUnknown)};
    }
    std::string text(part);
    // The suffix is dropped only when there is exactly one "+" and "file LICENSE" or "file
    // LICENCE" follows it: "MIT + file LICENSE" becomes "MIT". With two pluses, as in "MIT + GPL-2
    // + file LICENSE", the whole text stays and matches nothing.
    if (const size_t plus = part.find('+');
        plus != std::string_view::npos && part.find('+', plus + 1) == part.npos) {
      const std::string_view extra = core::trim_space(part.substr(plus + 1));
      if (extra == "file LICENSE" || extra == "file LICENCE") {
        text = core::trim_space(part.substr(0, plus));
      }
    }
    // Short names, then unversioned names, are tried on the text before its whitespace is
    // collapsed.
    if (const RLicense* row = find(by_sss_, text)) {
      return {row->SPDXIdentifier};
    }
    if (const RLicense* row = find(unversioned_, text)) {
      return {row->SPDXIdentifier};
    }
    // Each run of whitespace becomes one space, so "GPL\t(>=\n2)" compares like "GPL (>= 2)".
    RE2::GlobalReplace(&text, whitespace_, " ");
    re2::StringPiece name;
    re2::StringPiece constraint;
    // The text must end in a parenthesised group. The first capture is everything before the first
    // "(" and the third is what lies inside the parentheses. "GPL (>= 2)" gives the name "GPL "
    // (trimmed to "GPL") and the constraint ">= 2".
    if (RE2::PartialMatch(text, name_constraint_, &name, nullptr, &constraint)) {
      return convertConstrained(core::trim_space({name.data(), name.size()}),
                                {constraint.data(), constraint.size()});
    }
    // A bare name or abbreviation with versioned rows gives all of them in database order, so
    // "GPL" yields both the version-2 and the version-3 identifiers.
    if (const auto rows = versioned_.find(text); rows != versioned_.end()) {
      std::vector<std::string> identifiers;
      for (const RLicense* row : rows->second) {
        identifiers.push_back(row->SPDXIdentifier);
      }
      return identifiers;
    }
    // Dropping the word "version" lets "Apache License version 2.0" reach the same
    // name-and-version key as "Apache License 2.0".
    RE2::GlobalReplace(&text, version_word_, " ");
    if (const RLicense* row = find(by_name_version_, text)) {
      return {row->SPDXIdentifier};
    }
    if (const RLicense* row = find(by_abbrev_version_, text)) {
      return {row->SPDXIdentifier};
    }
    return {std::string(kUnknown)};
  }

  // A licence name with a version constraint, as in "GPL (>= 2)".
  std::vector<std::string> convertConstrained(std::string_view name, std::string_view constraint) const {
    // A name that has only unversioned rows, or no rows, gives Unknown.
    const auto rows = versioned_.find(std::string(name));
    if (rows == versioned_.end()) {
      return {std::string(kUnknown)};
    }
    // A constraint that does not parse, such as "x" in "GPL (>= x)" or a bare "2" with no
    // operator, gives Unknown.
    const std::optional<VersionSpec> spec = parseVersionSpec(constraint);
    if (!spec) {
      return {std::string(kUnknown)};
    }
    std::vector<std::string> identifiers;
    for (const RLicense* row : rows->second) {
      // A lone ">= N", when a row's version equals N and the row has an or-later identifier,
      // returns that identifier alone: "GPL (>= 2)" gives GPL-2.0-or-later instead of listing both
      // versions. Any other constraint lists every row it admits, so "GPL (> 2)" gives only the
      // version-3 row and "GPL (>= 4)" gives Unknown.
      if (!row->SPDXIdentifierOrLater.empty() && spec->size() == 1 &&
          spec->front().op == Operator::kGreaterEqual && row->Version.Set && spec->front().version.Set &&
          compare(row->Version, spec->front().version) == 0) {
        return {row->SPDXIdentifierOrLater};
      }
      if (satisfies(*spec, row->Version)) {
        identifiers.push_back(row->SPDXIdentifier);
      }
    }
    if (identifiers.empty()) {
      return {std::string(kUnknown)};
    }
    return identifiers;
  }

  // The constraints of a text such as ">= 2, < 3", or none when a piece does
  // not parse (the licence then has no translation).
  std::optional<VersionSpec> parseVersionSpec(std::string_view text) const {
    VersionSpec spec;
    size_t start = 0;
    // The loop runs once more after the last comma. ">= 2, < 3" yields two pieces, while a
    // trailing comma yields an empty piece that fails the pattern and voids the whole spec.
    while (start <= text.size()) {
      const size_t comma = std::min(text.find(',', start), text.size());
      const std::string_view piece = core::trim_space(text.substr(start, comma - start));
      start = comma + 1;
      re2::StringPiece op;
      re2::StringPiece number;
      // The match is unanchored, so only the leftmost operator and number in a piece count.
      if (!RE2::PartialMatch(piece, spec_piece_, &op, &number)) {
        return std::nullopt;
      }
      // A number that ParseNewVersion rejects voids the whole spec, not just this piece.
      auto version = util::ParseNewVersion({number.data(), number.size()});
      if (!version) {
        return std::nullopt;
      }
      spec.push_back({operatorFromText({op.data(), op.size()}), std::move(*version)});
    }
    return spec;
  }

  static Operator operatorFromText(std::string_view op) {
    if (op == "==") return Operator::kEqual;
    if (op == "!=") return Operator::kNotEqual;
    if (op == ">") return Operator::kGreater;
    if (op == ">=") return Operator::kGreaterEqual;
    if (op == "<") return Operator::kLess;
    return Operator::kLessEqual;  // the pattern admits no other text
  }

  // -1, 0 or 1 by major, minor and patch number; an unset version is below any set one.
  static int compare(const util::Version& a, const util::Version& b) {
    if (a.Set != b.Set) {
      return a.Set ? 1 : -1;
    }
    const auto key = [](const util::Version& v) { return std::array{v.Major, v.Minor, v.Patch}; };
    const auto order = key(a) <=> key(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }

  // Every constraint must hold. The spec is never empty, because parseVersionSpec either parses at
  // least one piece or returns nothing.
  static bool satisfies(const VersionSpec& spec, const util::Version& version) {
    return std::ranges::all_of(spec, [&version](const VersionConstraint& constraint) {
      const int c = compare(version, constraint.version);
      switch (constraint.op) {
        case Operator::kEqual: return c == 0;
        case Operator::kNotEqual: return c != 0;
        case Operator::kGreater: return c > 0;
        case Operator::kGreaterEqual: return c >= 0;
        case Operator::kLess: return c < 0;
        case Operator::kLessEqual: return c <= 0;
      }
      return false;
    });
  }

  template <class Map>
  static const RLicense* find(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }

  absl::flat_hash_map<std::string, std::string> aliases_;
  RE2 whitespace_{R"(\s+)"};
  RE2 name_constraint_{R"(([^(]+)\s?(\((.+)\))$)"};
  RE2 version_word_{R"(\s[Vv]ersion\s)"};
  // The optional "=" is greedy, so ">=" is read as one operator and never as ">" before "=2".
  RE2 spec_piece_{R"((==|!=|<=?|>=?)\s*([\d.]+))"};
  std::vector<RLicense> rows_;  // never resized once the maps point into it
  absl::flat_hash_map<std::string, const RLicense*> by_sss_;
  absl::flat_hash_map<std::string, const RLicense*> unversioned_;
  // Each name or abbreviation maps to every versioned row that carries it, in database order.
  absl::flat_hash_map<std::string, std::vector<const RLicense*>> versioned_;
  absl::flat_hash_map<std::string, const RLicense*> by_name_version_;
  absl::flat_hash_map<std::string, const RLicense*> by_abbrev_version_;
};

// The static is built once, on the first call, even with concurrent callers; afterwards only const
// methods run on it.
const Tables& tables() {
  static const Tables built;
  return built;
}

}  // namespace

std::vector<std::string> StandardizeLicenseR(std::string_view license) {
  return tables().standardize(license);
}

// Each pass takes the text up to the next "|", or up to the end on the last pass, and blank pieces
// are dropped. " GPL-2 |MIT" gives "GPL-2" and "MIT", while "|" gives nothing.
std::vector<std::string> SplitLicenseStringR(std::string_view license) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= license.size()) {
    const size_t bar = std::min(license.find('|', start), license.size());
    if (const std::string_view part = core::trim_space(license.substr(start, bar - start)); !part.empty()) {
      parts.emplace_back(part);
    }
    start = bar + 1;
  }
  return parts;
}

}  // namespace licenses
