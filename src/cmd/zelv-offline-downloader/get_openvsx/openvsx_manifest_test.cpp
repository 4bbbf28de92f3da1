/*
 * Unit tests of the manifest helpers: list parsing, closure order and the lines it prints, package
 * file names, size text, and regeneration read back through ReadRSFManifest. The builders set only
 * the fields each test relies on and leave the rest defaulted.
 */
#include "cmd/zelv-offline-downloader/get_openvsx/openvsx_manifest.hpp"

#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/downloader/test_support.hpp"
#include "core/testing/matchers.hpp"
#include "openvsx/models/manifest.hpp"
#include "requirements/lines.hpp"
#include "testsupport/files.hpp"
#include "util/hash.hpp"

namespace cmd {
namespace {

using core::testing::IsError;
using core::testing::IsOkAndHolds;
using testsupport::Mode;
using testsupport::ReadFile;
using getter::testing::RecordingCommand;
using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Builds a time from a count of microseconds, matching what micros() stores.
models::Time at(std::int64_t micros) {
  return models::Time(std::chrono::microseconds(micros));
}

models::ExtensionVersion version(std::string text, std::vector<std::string> dependencies = {},
                                 std::vector<std::string> bundled = {}) {
  return {.Version = std::move(text),
          .Dependencies = std::move(dependencies),
          .BundledExtensions = std::move(bundled)};
}

models::ExtensionSummary extension(std::string ns, std::string name,
                                   std::vector<models::ExtensionVersion> versions) {
  return {.Key = {std::move(ns), std::move(name)}, .Versions = std::move(versions)};
}

// One file mixes blanks, tabs, CRLF, an indented comment and a case-only repeat.
TEST(ParseExtensionList, TrimsLowerCasesAndDropsRepeats) {
  TempDir dir;
  const std::string path = (dir.path() / "list.txt").string();
  WriteFile(path, "  Acme.Tools \n# a comment\n\n\t acme.tools \r\n  # indented comment\r\nOther.EXT");
  EXPECT_THAT(parseExtensionList(path), IsOkAndHolds(ElementsAre("acme.tools", "other.ext")));
  WriteFile(path, "# nothing\n\n   \n");
  EXPECT_THAT(parseExtensionList(path), IsOkAndHolds(IsEmpty()));
  // A 70000-character line exceeds the line limit, so the whole parse fails although "a.b" was
  // valid.
  WriteFile(path, "a.b\n" + std::string(70000, 'x') + "\n");
  EXPECT_THAT(parseExtensionList(path), IsError(requirements::ErrLineTooLong()));
  EXPECT_THAT(parseExtensionList((dir.path() / "missing.txt").string()),
              core::testing::IsErrorWith(HasSubstr("missing.txt")));
}

class ResolveExtensionDepsTest : public ::testing::Test {
 protected:
  // The lookup is rebuilt from manifest_ on each call; command_ keeps every printed line.
  std::vector<std::string> resolve(std::vector<std::string> requested) {
    const ExtensionLookup lookup = buildExtensionLookup(manifest_);
    return resolveExtensionDeps(command_, requested, lookup);
  }

  std::vector<models::ExtensionSummary> manifest_ = {
      // The newest stable version's members count, not those of a newer pre-release.
      extension("pub", "Pack",
                {version("1.0.0", {}, {"pub.a", "pub.b", "pub.c"}), version("2.0.0-rc.1", {}, {"pub.x"}),
                 version("0.9.0", {}, {"pub.y"})}),
      extension("pub", "a", {version("1.0.0", {"Pub.B", "pub.d"})}),  // pub.b reached first through the pack
      extension("pub", "b", {}),
      extension("pub", "c", {version("1", {"pub.pack"})}),  // a cycle back to the pack
      extension("pub", "d", {version("1")}),
      extension("m", "one", {version("1", {"m.two"})}),
      extension("m", "two", {version("1", {"m.one"})}),
  };
  RecordingCommand command_;
};

// Trace: pub.pack's newest stable version 1.0.0 bundles a, b and c; a depends on "Pub.B", already
// seen, and pub.d; c points back to the pack, already seen; b and d add nothing. Only the four
// first roads are printed.
TEST_F(ResolveExtensionDepsTest, WalksBreadthFirstOverTheNewestStableVersion) {
  EXPECT_THAT(resolve({"PUB.pack"}), ElementsAre("pub.pack", "pub.a", "pub.b", "pub.c", "pub.d"));
  EXPECT_THAT(command_.Lines(), ElementsAre("  Resolved bundled extension: pub.pack -> pub.a",
                                            "  Resolved bundled extension: pub.pack -> pub.b",
                                            "  Resolved bundled extension: pub.pack -> pub.c",
                                            "  Resolved dependency: pub.a -> pub.d"));
}

// m.one is requested, so reaching it from m.two prints nothing; the second "m.two" is dropped;
// nobody.here stays, keeps its place and only warns.
TEST_F(ResolveExtensionDepsTest, RequestedIdsAreNeitherRepeatedNorPrintedAndUnknownOnesStay) {
  EXPECT_THAT(resolve({"m.two", "nobody.here", "M.One", "m.two"}),
              ElementsAre("m.two", "nobody.here", "m.one"));
  EXPECT_THAT(
      command_.Lines(),
      ElementsAre("Warning: extension nobody.here not found in manifest (skipping dependency resolution)"));
}

// Only the exact lower-case "universal" drops the platform part; case in the other parts is kept.
TEST(FileNames, UniversalBuildsHaveNoPlatformPart) {
  EXPECT_EQ(vsixFilename("publisher", "ext", "1.2.0", "universal"), "publisher.ext-1.2.0.vsix");
  EXPECT_EQ(vsixFilename("Publisher", "Ext", "1.2.0", "linux-x64"), "Publisher.Ext-1.2.0@linux-x64.vsix");
  EXPECT_EQ(vsixFilename("publisher", "ext", "1.2.0", "Universal"), "publisher.ext-1.2.0@Universal.vsix");
  EXPECT_EQ(sigzipFilename("publisher", "ext", "1.2.0", "universal"), "publisher.ext-1.2.0.sigzip");
  EXPECT_EQ(sigzipFilename("publisher", "ext", "1.2.0", "win32-x64"), "publisher.ext-1.2.0@win32-x64.sigzip");
}

TEST(HumanSize, Table) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1 << 20, "1.0 MB"},
      {(1LL << 30) - 1, "1024.0 MB"},
      {1LL << 40, "1.0 TB"},
      {(1LL << 40) - 1, "1024.0 GB"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(humanSize(bytes), text) << bytes;
  }
}

std::string sha256Hex(std::string_view bytes) {
  // Lower-case hex of the digest, two digits per byte, the form the sidecar is compared against.
  util::Sha256Hasher hasher;
  hasher.Update(bytes);
  return fmt::format("{:02x}", fmt::join(hasher.Finish(), ""));
}

// The first extension names a pre-release as latest although stable 1.5.0 exists; regeneration
// replaces its latest fields with 1.5.0 at 500, so the expected values are changed to those before
// the comparison.
TEST(RegenOpenVSXRSF, WritesWhatTheReaderReadsBackWithTheLatestFieldsOfOneVersion) {
  std::vector<models::ExtensionSummary> extensions = {
      {.Key = {"Acme", "Tools"},
       .PublicID = "p",
       .Verified = true,
       .Tags = {"x", "y"},
       // Read naming a pre-release while a stable version exists.
       .LatestVersion = "2.0.0-rc.1",
       .LatestTimestamp = at(900),
       .Versions = {{.Version = "2.0.0-rc.1", .Timestamp = at(900), .PreRelease = false},
                    {.Version = "1.5.0",
                     .Timestamp = at(500),
                     .EnginesQuorlin = "q",
                     .Platforms = {{"universal", "aa", 1}, {"linux-x64", "bb", 2}},
                     .Dependencies = {"a.b"},
                     .LocalizedLanguages = {"de"}}},
       .AverageRating = 3.5,
       .ReviewCount = 4,
       .Preview = true,
       .Snapshots = {{"c1", true, "1.5.0"}}},
      // Without versions the latest fields stay as read.
      {.Key = {"b", "c"}, .LatestVersion = "9", .LatestTimestamp = at(-7)},
  };
  TempDir dir;
  const std::string path = (dir.path() / "cp.rsf").string();
  ASSERT_OK(regenOpenVSXRSF(path, extensions));
  const std::string bytes = ReadFile(path);
  // Only the permission bits are compared.
  EXPECT_EQ(Mode(path) & 0777, 0640U);
  EXPECT_EQ(ReadFile(path + ".sha256.txt"), sha256Hex(bytes));

  extensions[0].LatestVersion = "1.5.0";
  extensions[0].LatestTimestamp = at(500);
  const auto read = models::ReadRSFManifest(bytes);
  ASSERT_OK(read);
  EXPECT_EQ(*read, extensions);
}

TEST(RegenOpenVSXRSF, NoExtensionsGiveAnEmptyFile) {
  TempDir dir;
  const std::string path = (dir.path() / "cp.rsf").string();
  // Old content must be replaced, not kept, when there is nothing to write.
  WriteFile(path, "old content");
  ASSERT_OK(regenOpenVSXRSF(path, {}));
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(ReadFile(path + ".sha256.txt"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_THAT(models::ReadRSFManifest(ReadFile(path)), IsOkAndHolds(IsEmpty()));
}

}  // namespace
}  // namespace cmd
