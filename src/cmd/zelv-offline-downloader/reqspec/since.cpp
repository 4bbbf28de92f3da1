#include "cmd/zelv-offline-downloader/reqspec/since.hpp"

#include "core/text.hpp"
#include "util/redact.hpp"

namespace reqspec {
namespace {

core::Error sinceError(std::string_view value) {
  return util::RedactedErrorf(
      "invalid --since value {}: expected a date (YYYY-MM-DD). Durations such as 1y or 6m are no longer "
      "accepted, because a rolling window changes which versions the mirror keeps on every run; give the "
      "date the retention window should start from",
      core::quote(value));
}

}  // namespace

core::Result<timetext::Time> ParseSince(std::string_view value) {
  auto date = timetext::Parse(timetext::Layout::kDate, value);
  if (!date) {
    return core::fail(sinceError(value));
  }
  return date->time;
}

std::optional<timetext::Time> ResolveSince(std::optional<timetext::Time> flag,
                                           std::optional<timetext::Time> directive) {
  return flag ? flag : directive;
}

}  // namespace reqspec
