#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"
#include "rsf/types/name_matcher.hpp"
#include "store/storetypes/nullable.hpp"
#include "store/storetypes/score.hpp"
#include "timetext/timetext.hpp"

// Small records of the store: blocking rules, known vulnerabilities of a
// package version, stored closures of curated sources, name matchers.
namespace storetypes {

// A rule that blocks a package version, as the records that carry one see it.
class BlocklistRule {
 public:
  virtual ~BlocklistRule() = default;
  virtual std::uint64_t GetId() const = 0;
  virtual std::string GetDescription() const = 0;
  // The rule's own JSON form.
  virtual jsonenc::Value ToJSON() const = 0;
};

// The short form of a blocking rule attached to a blocked package version.
struct ShortBlocklistRuleRecord final : BlocklistRule {
  std::uint64_t Id = 0;
  NullString Description;

  ShortBlocklistRuleRecord() = default;
  ShortBlocklistRuleRecord(std::uint64_t id, NullString description) : Id(id), Description(std::move(description)) {}

  std::uint64_t GetId() const override { return Id; }
  // The description's text, whatever its validity.
  std::string GetDescription() const override { return Description.String; }

  // {"id", "description"}, the description null when not valid.
  jsonenc::Value ToJSON() const override;
  core::Status UnmarshalJSON(const jsondec::Json& value);

  friend bool operator==(const ShortBlocklistRuleRecord& a, const ShortBlocklistRuleRecord& b) {
    return a.Id == b.Id && a.Description.String == b.Description.String && a.Description.Valid == b.Description.Valid;
  }
};

// One known vulnerability of a package version.
struct PackageVuln {
  struct Severity {
    std::string Type;   // the scoring system
    std::string Score;  // the vector or the value
    std::optional<storetypes::CalculatedScore> CalculatedScore;

    friend bool operator==(const Severity&, const Severity&) = default;
  };

  std::string Id;
  std::string Summary;
  std::vector<std::string> Aliases;  // other identifiers of the vulnerability
  std::optional<timetext::ZonedTime> Published;
  std::vector<Severity> Severities;

  // {"id", "summary", "aliases", "published", "severity"}; summary, aliases and
  // severity left out when empty, a severity's "calculated_score" when absent.
  // An absent publication time is written as the zero time
  // "0001-01-01T00:00:00Z", which reads back as absent.
  jsonenc::Value ToJSON() const;
  core::Status UnmarshalJSON(const jsondec::Json& value);

  friend bool operator==(const PackageVuln&, const PackageVuln&) = default;
};

// A stored dependency closure of one commit of a curated source.
struct CuratedResolvedClosure {
  std::uint64_t MacroId = 0;  // column macro_id
  std::string Data;           // column data
};

// The store's matcher of package names: the snapshot readers' matcher with
// the condition it puts into a database query.
class NameMatcher : public rsftypes::NameMatcher {
 public:
  // The condition and its argument.
  virtual std::pair<std::string, std::string> SQL() const = 0;
};

}  // namespace storetypes
