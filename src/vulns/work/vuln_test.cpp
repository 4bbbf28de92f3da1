#include "vulns/work/vuln.hpp"

#include <gtest/gtest.h>

namespace work {
namespace {

TEST(Vuln, JSONMembersInOrderEmptyOnesLeftOut) {
  Vuln bare;
  bare.ID = "GHSA-1";
  EXPECT_EQ(jsonenc::encode(bare.ToJSON()),
            R"({"id":"GHSA-1","versions":{},"ranges":[],)"
            R"("modified":"0001-01-01T00:00:00Z","published":"0001-01-01T00:00:00Z"})");

  Vuln full{.ID = "PYSEC-2",
            .Versions = {"1.1", "1.0"},
            .Ranges = {{{"type", "ECOSYSTEM"}, {"events", {{{"introduced", "0"}}, {{"fixed", "1.2"}}}}}},
            .Summary = "a <summary>",
            .Details = "d",
            .Aliases = {"CVE-2024-1"},
            .Severities = {{"CVSS_V3", "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H"}},
            .Modified = {timetext::Time(std::chrono::sys_seconds(std::chrono::seconds(1700000000))), std::chrono::hours(2)},
            .Published = {timetext::Time(std::chrono::sys_seconds(std::chrono::seconds(1600000000))), {}},
            .References = {{"WEB", "https://example.com/a?b&c"}},
            .CWEIDs = {"CWE-79"}};
  EXPECT_EQ(jsonenc::encode(full.ToJSON()),
            R"({"id":"PYSEC-2","versions":{"1.0":{},"1.1":{}},)"
            R"("ranges":[{"type":"ECOSYSTEM","events":[{"introduced":"0"},{"fixed":"1.2"}]}],)"
            R"("summary":"a \u003csummary\u003e","details":"d","aliases":["CVE-2024-1"],)"
            R"("severity":[{"type":"CVSS_V3","score":"CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H"}],)"
            R"("modified":"2023-11-15T00:13:20+02:00","published":"2020-09-13T12:26:40Z",)"
            R"("references":[{"type":"WEB","url":"https://example.com/a?b\u0026c"}],"cwe_ids":["CWE-79"]})");
}

}  // namespace
}  // namespace work
