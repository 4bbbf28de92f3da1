#pragma once

#include <cstdint>
#include <string_view>

namespace store::source {

// Which download statistics a source feeds: 0 R, 1 Python.
class DownloadSourceType {
 public:
  constexpr DownloadSourceType() = default;
  constexpr explicit DownloadSourceType(std::uint8_t value) : value_(value) {}

  constexpr std::uint8_t value() const { return value_; }

  // "r" or "python"; empty for other values, as are the table names.
  std::string_view String() const;
  // The daily metrics table ("daily_downloads", "pypi_daily_downloads") and
  // the one it replaced ("downloads", "pypi_downloads").
  std::string_view TableName() const;
  std::string_view LegacyTableName() const;

  friend constexpr bool operator==(DownloadSourceType, DownloadSourceType) = default;

 private:
  std::uint8_t value_ = 0;
};

}  // namespace store::source
