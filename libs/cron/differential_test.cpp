// Compares validity and next firing times with croniter (Debian's
// python3-croniter) on five-field expressions from fixed start times.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cron/schedule.hpp"
#include "module_source_dir.hpp"
#include "testsupport/testsupport.hpp"

namespace cron {
namespace {

struct Case {
  std::string zone;
  tzdb::Seconds start;
  std::string fields;
};

// What our parser says in the oracle's terms.
std::string ours(const Case& c) {
  auto schedule = ParseStandard(fmt::format("CRON_TZ={} {}", c.zone, c.fields));
  if (!schedule) {
    return "invalid";
  }
  std::string out;
  tzdb::Seconds at = c.start;
  for (int i = 0; i < 5; ++i) {
    const std::optional<tzdb::Seconds> next = schedule->Next(at);
    if (!next) {
      return "never";
    }
    out += fmt::format("{}{}", i == 0 ? "" : " ", *next);
    at = *next;
  }
  return out;
}

TEST(DifferentialCroniterTest, ValidityAndNextFiringTimes) {
  if (!std::filesystem::exists("/usr/lib/python3/dist-packages/croniter")) {
    GTEST_SKIP() << "python3-croniter is not installed";
  }
  const std::vector<std::string> expressions = {
      "* * * * *", "0 9 * * 1", "0 0 * * *", "30 0 * * *", "*/7 */5 1-10/3 jan,mar-may mon-fri",
      "5/15 * * * *", "0 0 * * 7", "0 0 29 2 1", "0 0 29 2 *", "0 0 1,15 * 3", "0 0 * * MON-fri",
      "0 12 */2 * *", "15 14 1 * *", "0 22 * * 1-5", "23 0-20/2 * * *", "5 4 * * sun", "0 0,12 1 */2 *",
      "0 4 8-14 * *", "0 0 1-21/10 * *", "* * * * */3", "59 23 31 12 *", "0 0 31 * *", "1-5,10-15/2 6 * * *",
      // Never fire.
      "0 0 30 2 *", "0 0 31 4 *", "0 0 31 4,6,9,11 *",
      // Refused by both.
      "60 * * * *", "0 24 * * *", "0 0 0 * *", "0 0 32 * *", "0 0 * 13 *", "0 0 * 0 *", "0 0 * * 8",
      "5-1 * * * *", "*/0 * * * *", "1- * * * *", "a * * * *", "1,,2 * * * *", "-1 * * * *", "0 0 * *"};
  // Start times: on a minute boundary, between boundaries, before a leap day,
  // at a year's end. Zones with offsets of whole hours, a half and three
  // quarters of an hour. Zones that change to summer time are left to the unit
  // tests: croniter 1.3.5 fires an hour early once after such a change. So is
  // a list of days ending in 31 at the end of February, where croniter skips
  // the 1st of March.
  const std::vector<tzdb::Seconds> starts = {1767225600, 1767225637, 1835395140, 1798761540};
  std::vector<Case> cases;
  for (const std::string zone : {"UTC", "Asia/Tokyo", "Asia/Kolkata", "Australia/Eucla"}) {
    for (tzdb::Seconds start : starts) {
      for (const std::string& fields : expressions) {
        cases.push_back({zone, start, fields});
      }
    }
  }
  std::string input;
  for (const Case& c : cases) {
    input += fmt::format("{}|{}|{}\n", c.zone, c.start, c.fields);
  }
  const std::filesystem::path script = std::string(ZELV_MODULE_SOURCE_DIR) + "/testdata/croniter_oracle.py";
  const std::filesystem::path input_file =
      std::filesystem::temp_directory_path() / "cron_differential_input.txt";
  { std::ofstream(input_file) << input; }
  auto outcome = testsupport::RunProcess(
      {.args =
           {"-c",
            "import runpy,sys; sys.stdin=open(sys.argv[2]); runpy.run_path(sys.argv[1], run_name='__main__')",
            script.string(), input_file.string()},
       .program = "/usr/bin/python3"});
  std::filesystem::remove(input_file);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_EQ(outcome->status, 0) << outcome->err;
  std::istringstream theirs(outcome->out);
  for (const Case& c : cases) {
    std::string expected;
    ASSERT_TRUE(std::getline(theirs, expected));
    EXPECT_EQ(ours(c), expected) << c.fields << " in " << c.zone << " from " << c.start;
  }
}

}  // namespace
}  // namespace cron
