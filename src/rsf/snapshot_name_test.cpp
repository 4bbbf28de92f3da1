#include "rsf/snapshot_name.hpp"

#include <gtest/gtest.h>

namespace rsf {
namespace {

using rsftypes::ReaderType;
using namespace std::chrono;

TEST(SnapshotName, ReadsKeysAsDatesOfTheirKind) {
  const struct {
    std::string key;
    ReaderType type;
    std::string shown;
  } cases[] = {
      {"20240105", ReaderType::CRAN, "2024-01-05"},
      {"latest", ReaderType::CRAN, "latest"},
      {"2024010", ReaderType::CRAN, "2024010"},
      {"20241301", ReaderType::CRAN, "20241301"},
      {"20240230", ReaderType::CRAN, "20240230"},
      {"1700000000", ReaderType::PyPI, "2023-11-14"},
      {"+1700000000", ReaderType::PyPI, "2023-11-14"},
      {"0", ReaderType::PyPI, "0"},
      {"17000x", ReaderType::PyPI, "17000x"},
      {"99999999999999999999", ReaderType::PyPI, "99999999999999999999"},
      {"-62135596799", ReaderType::PyPI, "-62135596799"},  // cut to the day: the zero time
      {"-62135510400", ReaderType::PyPI, "0001-01-02"},
      {"20240105", ReaderType::Bioconductor, "20240105"},
      {"20240105", ReaderType::CRAN_Files, "20240105"},
  };
  for (const auto& c : cases) {
    const SnapshotName name(c.key, c.type);
    EXPECT_EQ(name.String(), c.shown) << c.key;
    EXPECT_EQ(name.ToDate().has_value(), c.shown != c.key) << c.key;
    EXPECT_EQ(name.RawString(), c.key);
    EXPECT_EQ(name.MarshalJSON(), c.key);
  }
  EXPECT_EQ(SnapshotName("1700000000", ReaderType::PyPI).ToDate(), sys_days(2023y / November / 14))
      << "PyPI keys are cut to the start of their UTC day";
}

TEST(DateToString, WritesTheKeyOfEachKind) {
  const sys_seconds time = sys_days(2023y / November / 14);
  EXPECT_EQ(DateToString(time, ReaderType::PyPI), std::to_string(time.time_since_epoch().count()));
  EXPECT_EQ(DateToString(time + hours(13), ReaderType::PyPI), "1699966800");
  EXPECT_EQ(DateToString(time + hours(13), ReaderType::CRAN), "20231114");
  EXPECT_EQ(DateToString(time, ReaderType::CRAN_Files), "");
}

TEST(CranConvertSnapshot, NormalisesToEightDigits) {
  EXPECT_EQ(*CranConvertSnapshot("latest"), "latest");
  EXPECT_EQ(*CranConvertSnapshot("20240105"), "20240105");
  EXPECT_EQ(*CranConvertSnapshot("2024-01-05"), "20240105");
  for (const char* bad : {"2024/01/05", "20241305", "LATEST", "2024-1-05", "", "2024-01-05x"}) {
    auto converted = CranConvertSnapshot(bad);
    ASSERT_FALSE(converted.has_value()) << bad;
    EXPECT_EQ(converted.error().message(), fmt::format("reader unable to parse '{}' as date", bad));
  }
}

}  // namespace
}  // namespace rsf
