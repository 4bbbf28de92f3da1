#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "rsf/types/reader_type.hpp"
#include "timetext/timetext.hpp"

namespace config {

// A date setting, kept as written and read as YYYY-MM-DD when used.
struct DateString {
  std::string value;

  // Stores the text; never fails.
  core::Status UnmarshalText(std::string_view text);
  const std::string& String() const { return value; }

  // Midnight UTC of the date; the zero time for an empty text; a text that is not
  // a date gives "failed to parse date string: <cause>".
  core::Result<timetext::Time> ToDate() const;

  // The date as a snapshot name of the kind: for PyPI the Unix seconds of the
  // day's last second, for CRAN and Bioconductor YYYYMMDD, else (and for an empty
  // or invalid date) the empty text.
  std::string Snapshot(rsftypes::ReaderType kind) const;
};

}  // namespace config
