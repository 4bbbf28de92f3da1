#include "cmd/zelv-offline-downloader/getshared/shared.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using testsupport::Mode;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(DistrosVersion, PicksTheSchemaByServerVersion) {
  const struct {
    std::string version, schema;
  } cases[] = {
      {"2026.11.0", "v2"}, {"2025.04", "v1"},   {"2025.04.0", "v2"},
      {"2025.04.1", "v2"}, {"2025.10.0", "v2"}, {"2024.08.1", "v1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(distrosVersion(c.version).value(), c.schema) << c.version;
  }
  EXPECT_EQ(
      distrosVersion("2026.11.1").error().message(),
      "Specified `--zelv-version` of 2026.11.1 is newer than this utility. Please use the version bundled "
      "with Kavel Wendry version 2026.11.0.");
  EXPECT_FALSE(distrosVersion("2026 11").has_value());
}

TEST(ReadMajorVersion, TrimsTheFile) {
  TempDir dir;
  WriteFile(dir.path() / "version.txt", " 3\n");
  EXPECT_EQ(readMajorVersion(dir.path().string()).value(), "3");
  EXPECT_FALSE(readMajorVersion((dir.path() / "none").string()).has_value());
}

TEST(EnsureDirectories, MakesTheSharedDirectoriesPrivate) {
  TempDir dir;
  const auto destination = dir.path() / "new" / "dest";
  ASSERT_TRUE(ensureDirectories(destination.string()));
  for (const char* name : {"distros", "sysreqs", "vulns"}) {
    EXPECT_EQ(Mode(destination / name), 0700U) << name;
  }
  WriteFile(dir.path() / "file", "");
  EXPECT_FALSE(ensureDirectories((dir.path() / "file").string()));
}

TEST(SaveOfflineVersion, WritesTheRecordUnlessDryRun) {
  TempDir dir;
  GetOptions().destination = dir.path().string();
  ASSERT_TRUE(saveOfflineVersion("CRAN", "v4/7", /*dry_run=*/true));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  ASSERT_TRUE(saveOfflineVersion("CRAN", "v4/7", /*dry_run=*/false));
  const std::string record = ReadFile(dir.path() / "offline_cran.json");
  EXPECT_TRUE(RE2::FullMatch(
      record, R"re(\{"kwy_version":"2026\.11\.0","manifest_version":"v4/7","manifest_type":"CRAN",)re"
              R"re("last_update":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)"\})re"))
      << record;
  EXPECT_EQ(Mode(dir.path() / "offline_cran.json") & 0137U, 0U) << "at most 0640";
}

TEST(CopyFile, CopiesRegularFilesOnly) {
  TempDir dir;
  WriteFile(dir.path() / "from", "short");
  WriteFile(dir.path() / "to", "a much longer old content");
  ASSERT_TRUE(copyFile((dir.path() / "from").string(), (dir.path() / "to").string()));
  EXPECT_EQ(ReadFile(dir.path() / "to"), "short");
  EXPECT_EQ(copyFile(dir.path().string(), (dir.path() / "x").string()).error().message(),
            dir.path().string() + " is not a regular file");
  EXPECT_FALSE(copyFile((dir.path() / "none").string(), (dir.path() / "x").string()));
}

}  // namespace
}  // namespace cmd
