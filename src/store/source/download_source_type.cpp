/*
 * Maps a DownloadSourceType value to its texts through kTexts, indexed by the value. Values past
 * the table's end get kNone, whose fields are all empty.
 */
#include "store/source/download_source_type.hpp"

namespace store::source {

namespace {

struct Texts {
  std::string_view string, table, legacy;
};

// Row order is the value: 0 for R, 1 for Python.
constexpr Texts kTexts[] = {
    {"r", "daily_downloads", "downloads"},
    {"python", "pypi_daily_downloads", "pypi_downloads"},
};

const Texts& texts(DownloadSourceType type) {
  static constexpr Texts kNone{};
  // value() is unsigned, so only the upper bound is checked; 2 and above give kNone.
  return type.value() < std::size(kTexts) ? kTexts[type.value()] : kNone;
}

}  // namespace

std::string_view DownloadSourceType::String() const { return texts(*this).string; }
std::string_view DownloadSourceType::TableName() const { return texts(*this).table; }
std::string_view DownloadSourceType::LegacyTableName() const { return texts(*this).legacy; }

}  // namespace store::source
