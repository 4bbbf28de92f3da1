/*
 * End-to-end tests of `get openvsx` and `validate openvsx`, run as the program against a fake sync
 * service that serves files from a temporary directory. The fixture publishes checkpoint cp1 with
 * six extensions, plus distributions and vulnerability data. Tests compare the printed lines, the
 * mirrored tree, file modes and the requests the service logged, and inject failing statuses on
 * chosen paths. The validate tests mirror once, then check altered copies of the tree.
 */
#include "cmd/zelv-offline-downloader/get_openvsx/openvsx.hpp"

#include <functional>
#include <map>

#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/testing/faults.hpp"
#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "cmd/zelv-offline-downloader/testing/tree_files.hpp"
#include "core/testing/matchers.hpp"
#include "openvsx/models/manifest.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/fakesync/openvsx_tree.hpp"
#include "testsupport/files.hpp"
#include "testsupport/testsupport.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using fakesync::VSXExtension;
using testsupport::Mode;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using testing::FilesBelow;
using fakesync::Sha256Hex;
using testing::kDistrosLines;
using testing::kVulnsLines;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;


// The ids (namespace.name) of a manifest file.
std::vector<std::string> manifestIds(const fs::path& path) {
  // A manifest that fails to parse is recorded as a test failure and yields no ids.
  const auto extensions = models::ReadRSFManifest(ReadFile(path));
  EXPECT_OK(extensions);
  std::vector<std::string> ids;
  for (const auto& extension : extensions.value_or(std::vector<models::ExtensionSummary>{})) {
    ids.push_back(extension.Key.Namespace + "." + extension.Key.Name);
  }
  return ids;
}

// Every file below `dir` with its content.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // Paths are relative to `dir`, and the map keeps them sorted, so two trees compare as a whole.
  for (const std::string& file : FilesBelow(dir)) files.emplace(file, ReadFile(dir / file));
  return files;
}

// An extension of a manifest holding a name that cannot be one path
// component, and the error that refuses it.
struct UnsafeName {
  // A label printed with each failing expectation.
  std::string place;
  VSXExtension extension;
  // The exact message, without the "Error: " prefix the program adds.
  std::string error;
};

std::vector<UnsafeName> unsafeNames() {
  const auto unsafe = [](std::string_view name, std::string_view id) {
    // The id in the message is namespace "." name as written, so namespace ".." with name "up"
    // gives "...up", and a NUL byte is shown as \x00.
    return fmt::format(R"(unsafe path component "{}" in extension "{}" of cp1.rsf)", name, id);
  };
  return {
      {"a climbing namespace",
       {.ns = "../../../../../evil", .name = "tool", .versions = {{.version = "1"}}},
       unsafe("../../../../../evil", "../../../../../evil.tool")},
      {"namespace ..", {.ns = "..", .name = "up", .versions = {{.version = "1"}}}, unsafe("..", "...up")},
      {"an absolute namespace",
       {.ns = "/abs", .name = "x", .versions = {{.version = "1"}}},
       unsafe("/abs", "/abs.x")},
      {"a name holding /",
       {.ns = "bad", .name = "a/b", .versions = {{.version = "1"}}},
       unsafe("a/b", "bad.a/b")},
      {"a name holding NUL",
       {.ns = "bad", .name = std::string("nu\0l", 4), .versions = {{.version = "1"}}},
       unsafe(R"(nu\x00l)", R"(bad.nu\x00l)")},
      {"a climbing version",
       {.ns = "bad", .name = "version", .versions = {{.version = "2"}, {.version = "../../../x"}}},
       unsafe("../../../x", "bad.version")},
      {"platform ..",
       {.ns = "bad", .name = "build", .versions = {{.version = "1", .platforms = {"universal", ".."}}}},
       unsafe("..", "bad.build")},
      {"a climbing icon",
       {.ns = "bad", .name = "icon", .versions = {{.version = "1"}}, .icon = "../../../evil.png"},
       unsafe("../../../evil.png", "bad.icon")},
      {"a climbing readme",
       {.ns = "bad", .name = "readme", .versions = {{.version = "1"}}, .readme = "../README.md"},
       unsafe("../README.md", "bad.readme")},
  };
}

// The program against a fake sync service that publishes checkpoint cp1 of an
// OpenVSX mirror, the distributions file and the vulnerability data.
class OpenVSXTest : public ::testing::Test {
 protected:
  // The vulnerability file comes with a matching sidecar, and tmp_ is created because each run
  // uses it as its temporary directory.
  void SetUp() override {
    service_.Put("distros/v2/distros.json", R"({"All":[]})");
    service_.Put("vulns/version.txt", "1\n");
    service_.Put("vulns/v1/ecosystems.json", R"({"ecosystems":["openvsx","pypi"]})");
    service_.Put("vulns/v1/openvsx/vulns.json", "[]");
    service_.Put("vulns/v1/openvsx/vulns.json.sha256.txt", Sha256Hex("[]"));
    fakesync::PublishOpenVSX(service_, "cp1", extensions_);
    fs::create_directories(tmp_);
  }

  testsupport::Outcome run(std::vector<std::string> args) {
    return testing::RunProgram(std::move(args), tmp_);
  }

  // The three required flags come first; `extra` is appended so a test can add or repeat flags.
  testsupport::Outcome getOpenVSX(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"get",          "openvsx",         "--destination",
                                     dest_.string(), "--zelv-version",  "2026.11.0",
                                     "--base-url",   service_.BaseURL()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(std::move(args));
  }

  // An extension list file with these lines.
  std::string list(std::string_view content) {
    // Written under work_, outside the destination, so the mirror's copy of the list can be
    // compared with it.
    const fs::path path = work_.path() / "extensions.txt";
    WriteFile(path, content);
    return path.string();
  }

  // Full URL of a served path, as it appears in error lines.
  std::string url(std::string_view path) const { return service_.BaseURL() + "/" + std::string(path); }

  // The bytes of every package served.
  std::string packageBytes() const {
    // The expected output prints this total with " B", which humanSize does only below 1024, so
    // the fixture's packages must stay that small.
    std::uintmax_t total = 0;
    for (const std::string& file : FilesBelow(served_.path() / "openvsx/v1/vsix")) {
      total += fs::file_size(served_.path() / "openvsx/v1/vsix" / file);
    }
    return std::to_string(total);
  }

  // Files mirrored below openvsx/v1/vsix.
  std::vector<std::string> packages() const { return FilesBelow(root_ / "vsix"); }

  // The manifest of the fixture's extensions and `extra`, as published.
  std::string manifestWith(const VSXExtension& extra) const {
    // The extra extension goes last, after the six of the fixture.
    std::vector<VSXExtension> extensions = extensions_;
    extensions.push_back(extra);
    return fakesync::OpenVSXManifest(extensions);
  }

  // Publishes manifestWith(extra) and its sidecar as checkpoint cp1.
  void publishWith(const VSXExtension& extra) const {
    const std::string manifest = manifestWith(extra);
    // The sidecar is republished too, so the manifest passes its checksum and reaches the name
    // check.
    service_.Put("openvsx/v1/cp1.rsf", manifest);
    service_.Put("openvsx/v1/cp1.rsf.sha256.txt", Sha256Hex(manifest));
  }

  // An extension pack whose newest stable version bundles acme.tools and
  // acme.theme (a newer pre-release bundles other.x), a tool with platform
  // builds that depends on shared.lib, and two more.
  std::vector<VSXExtension> extensions_ = {
      {.ns = "Acme",
       .name = "Pack",
       .versions = {{.version = "1.0.0", .timestamp_micro = 1, .bundled = {"acme.tools", "ACME.theme"}},
                    {.version = "2.0.0-rc.1", .timestamp_micro = 2, .bundled = {"other.x"}}},
       .icon = "icon.png"},
      {.ns = "acme",
       .name = "tools",
       .versions = {{.version = "2.1.0",
                     .timestamp_micro = 5,
                     .platforms = {"linux-x64", "win32-x64", "darwin-arm64"},
                     .dependencies = {"Shared.Lib"}},
                    {.version = "2.0.0", .timestamp_micro = 4}}},
      {.ns = "acme", .name = "theme", .versions = {{.version = "0.1.0"}}},
      {.ns = "shared",
       .name = "lib",
       .versions = {{.version = "3.0.0", .platforms = {"linux-x64", "linux-arm64"}}},
       .readme = "README.markdown"},
      {.ns = "other", .name = "x", .versions = {{.version = "1.0.0"}}},
      {.ns = "lone", .name = "ext", .versions = {{.version = "1.0"}}},
  };

  TempDir served_;
  TempDir work_;
  const fs::path dest_ = work_.path() / "dest";
  const fs::path tmp_ = work_.path() / "tmp";
  const fs::path root_ = dest_ / "openvsx/v1";
  fakesync::Service service_{served_.path()};
};

TEST_F(OpenVSXTest, MirrorsEveryExtensionWithTheManifestAsPublished) {
  const testsupport::Outcome outcome = getOpenVSX();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Counts from the fixture: builds are Pack 2, tools 3 + 1, theme 1, lib 2, other 1, lone 1, so
  // 11 packages. Assets are 5 files plus publickey per version (plus the icon for both Pack
  // versions): 14 + 12 + 6 × 4 = 50, plus one signature per build, 61.
  EXPECT_EQ(outcome.out, std::string(kDistrosLines) +
                             "Downloading OpenVSX checkpoint index\n"
                             "Using checkpoint: cp1\n"
                             "Downloading OpenVSX manifest\n"
                             "Manifest download complete\n"
                             "Manifest contains 6 extensions\n"
                             "No --file-in specified; downloading all extensions\n"
                             "Total VSIX download size: " +
                             packageBytes() +
                             " B (6 extensions)\n"
                             "Downloading 11 VSIX files\n"
                             "VSIX downloads complete\n"
                             "Downloading 61 asset files\n"
                             "Asset downloads complete\n" +
                             kVulnsLines);
  // Every package with its content, at its place.
  std::vector<std::string> served = FilesBelow(served_.path() / "openvsx/v1/vsix");
  // Packages lie at namespace/name/version/platform/file, the same as on the service.
  EXPECT_EQ(packages(), served);
  EXPECT_THAT(served, ::testing::Contains("acme/tools/2.1.0/win32-x64/acme.tools-2.1.0@win32-x64.vsix"));
  EXPECT_THAT(served, ::testing::Contains("Acme/Pack/1.0.0/universal/Acme.Pack-1.0.0.vsix"));
  for (const std::string& file : served) {
    EXPECT_EQ(ReadFile(root_ / "vsix" / file), ReadFile(served_.path() / "openvsx/v1/vsix" / file)) << file;
  }
  EXPECT_EQ(FilesBelow(root_ / "assets"), FilesBelow(served_.path() / "openvsx/v1/assets"));
  // Directories created for packages get mode 0700.
  EXPECT_EQ(Mode(root_ / "vsix/acme/tools/2.1.0/win32-x64"), 0700U);
  // The manifest, its sidecar and the index as published; nothing staged is left.
  for (const char* name : {"cp1.rsf", "cp1.rsf.sha256.txt", "checkpoints_v2.json"}) {
    EXPECT_EQ(ReadFile(root_ / name), ReadFile(served_.path() / "openvsx/v1" / name)) << name;
  }
  // No file with "original" in its name, no staging directory and no list copy remain after a full
  // run.
  EXPECT_THAT(FilesBelow(root_), Not(::testing::Contains(HasSubstr("original"))));
  EXPECT_FALSE(fs::exists(root_ / ".staging"));
  EXPECT_FALSE(fs::exists(root_ / "cp1.rsf.extensions.txt"));
  const std::string offline = ReadFile(dest_ / "offline_openvsx.json");
  EXPECT_THAT(offline, HasSubstr(R"("manifest_version":"v1/cp1")"));
  EXPECT_THAT(offline, HasSubstr(R"("manifest_type":"openvsx")"));
  EXPECT_EQ(ReadFile(dest_ / "vulns/v1/openvsx/vulns.json"), "[]");
  EXPECT_EQ(ReadFile(dest_ / "distros/v2/distros.json"), R"({"All":[]})");
}

TEST_F(OpenVSXTest, ListNarrowsToItsClosureAndRewritesTheManifest) {
  // Two ids survive: the comment and empty line are skipped, and "  ACME.pack" and "lone.ext\r"
  // are trimmed and lower-cased.
  const std::string path = list("# mine\n  ACME.pack\n\nlone.ext\r\n");
  const testsupport::Outcome outcome = getOpenVSX({"--file-in", path});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("Manifest contains 6 extensions\n"
                                     "Found 2 extensions in " +
                                     path +
                                     "\n"
                                     "  Resolved bundled extension: acme.pack -> acme.tools\n"
                                     "  Resolved bundled extension: acme.pack -> acme.theme\n"
                                     "  Resolved dependency: acme.tools -> shared.lib\n"
                                     "Resolved 5 extensions (including dependencies)\n"));
  // Closure builds: Pack 2, lone 1, tools 4, theme 1, lib 2, so 10 packages.
  EXPECT_THAT(outcome.out, HasSubstr("Regenerating filtered manifest\nDownloading 10 VSIX files\n"));
  // The rewritten manifest follows the resolved order but keeps each extension's case as
  // published.
  EXPECT_THAT(manifestIds(root_ / "cp1.rsf"),
              ElementsAre("Acme.Pack", "lone.ext", "acme.tools", "acme.theme", "shared.lib"));
  EXPECT_EQ(Mode(root_ / "cp1.rsf") & 0777, 0640U);
  EXPECT_EQ(ReadFile(root_ / "cp1.rsf.sha256.txt"), Sha256Hex(ReadFile(root_ / "cp1.rsf")));
  // The list is kept next to the manifest byte for byte, comments included.
  EXPECT_EQ(ReadFile(root_ / "cp1.rsf.extensions.txt"), ReadFile(path));
  EXPECT_FALSE(fs::exists(root_ / "vsix/other"));
  EXPECT_FALSE(fs::exists(root_ / "assets/other"));
  EXPECT_THAT(FilesBelow(root_), Not(::testing::Contains(HasSubstr("original"))));

  // A full run afterwards takes the manifest as published and drops the list copy.
  ASSERT_EQ(getOpenVSX().status, 0);
  EXPECT_EQ(ReadFile(root_ / "cp1.rsf"), ReadFile(served_.path() / "openvsx/v1/cp1.rsf"));
  EXPECT_FALSE(fs::exists(root_ / "cp1.rsf.extensions.txt"));
}

TEST_F(OpenVSXTest, PlatformFilterKeepsUniversalBuildsAndComparesNamesExactly) {
  const struct {
    std::string flag;
    int packages;
    // " linux-x64 ," keeps the 6 universal builds plus linux-x64 of tools and lib, 8 packages and
    // 50 + 8 assets; "," and "Linux-x64" keep universal only, 6 and 56.
    int assets;
  } cases[] = {
      {" linux-x64 ,", 8, 58},  // universal 6, linux-x64 of the tool and of the library
      {",", 6, 56},
      {"Linux-x64", 6, 56},
  };
  for (const auto& c : cases) {
    fs::remove_all(dest_);
    const testsupport::Outcome outcome = getOpenVSX({"--target-platforms", c.flag});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("Regenerating platform-filtered manifest\n")) << c.flag;
    EXPECT_THAT(outcome.out, HasSubstr(fmt::format("Downloading {} VSIX files\n", c.packages))) << c.flag;
    EXPECT_THAT(outcome.out, HasSubstr(fmt::format("Downloading {} asset files\n", c.assets))) << c.flag;
    EXPECT_EQ(static_cast<int>(packages().size()), c.packages) << c.flag;
    EXPECT_FALSE(fs::exists(root_ / "cp1.rsf.extensions.txt"));
    EXPECT_THAT(manifestIds(root_ / "cp1.rsf"), ::testing::SizeIs(6));
  }
  // The tool's 2.1.0 kept no build: its assets without a signature, no package.
  EXPECT_FALSE(fs::exists(root_ / "vsix/acme/tools/2.1.0"));
  EXPECT_THAT(FilesBelow(root_ / "assets/acme/tools/2.1.0"),
              ElementsAre("CHANGELOG.md", "LICENSE.txt", "README.md", "extension.vsixmanifest",
                          "package.json", "publickey"));
  const auto manifest = models::ReadRSFManifest(ReadFile(root_ / "cp1.rsf"));
  ASSERT_OK(manifest);
  // Index 1 is acme.tools, and Versions[0] its 2.1.0, whose platform list is emptied in the
  // regenerated manifest.
  EXPECT_THAT((*manifest)[1].Versions[0].Platforms, IsEmpty());
}

TEST_F(OpenVSXTest, UnknownIdsKeepNothingButTheRunCompletes) {
  const std::string path = list("nobody.one\nNobody.Two\n");
  const testsupport::Outcome outcome = getOpenVSX({"--file-in", path});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Unknown ids still count as resolved (2) yet select no extension, so the manifest is empty and
  // the rest of the run, offline record and vulnerability data included, still completes.
  EXPECT_THAT(
      outcome.out,
      HasSubstr("Warning: extension nobody.one not found in manifest (skipping dependency resolution)\n"
                "Warning: extension nobody.two not found in manifest (skipping dependency resolution)\n"
                "Resolved 2 extensions (including dependencies)\n"
                "Total VSIX download size: 0 B (0 extensions)\n"
                "Regenerating filtered manifest\n"
                "Downloading 0 VSIX files\n"
                "VSIX downloads complete\n"
                "Downloading 0 asset files\n"
                "Asset downloads complete\n"));
  EXPECT_EQ(ReadFile(root_ / "cp1.rsf"), "");
  EXPECT_EQ(ReadFile(root_ / "cp1.rsf.sha256.txt"), Sha256Hex(""));
  EXPECT_THAT(packages(), IsEmpty());
  EXPECT_TRUE(fs::exists(dest_ / "offline_openvsx.json"));
  EXPECT_TRUE(fs::exists(dest_ / "vulns/v1/openvsx/vulns.json"));
}

TEST_F(OpenVSXTest, QuietListOfCommentsStopsAfterTheManifest) {
  // Only comments give no ids; with -q the run prints the message and stops before the offline
  // record and before asking for vulnerability data.
  const std::string path = list("# only\n\n# comments\n");
  const testsupport::Outcome outcome = getOpenVSX({"--file-in", path, "-q"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, std::string(kDistrosLines) + "No extensions found in " + path + "\n\n");
  EXPECT_FALSE(fs::exists(dest_ / "offline_openvsx.json"));
  EXPECT_EQ(service_.Count("GET", "/vulns/version.txt"), 0);
}

TEST_F(OpenVSXTest, DryRunFetchesOnlyTheIndexAndTheManifest) {
  const std::string path = list("acme.pack\n");
  const testsupport::Outcome outcome = getOpenVSX({"--file-in", path, "--dryrun"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // 9 packages: Pack 2, tools 4, theme 1, lib 2; assets 14 + 12 + 6 + 6 = 38 plus 9 signatures,
  // 47.
  EXPECT_THAT(outcome.out, ::testing::EndsWith("Would download 9 VSIX files\nWould download 47 asset files\n"
                                               "Downloading vulnerabilities database\n"));
  // Exactly three requests: the checkpoint index first, then the manifest and its sidecar in
  // either order.
  EXPECT_THAT(service_.Log(), ElementsAre(fakesync::Request{"GET", "/openvsx/v1/checkpoints_v2.json"},
                                          ::testing::_, ::testing::_));
  EXPECT_EQ(service_.Count("GET", "/openvsx/v1/cp1.rsf"), 1);
  // Neither the destination nor anything in the temporary directory is created.
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_THAT(FilesBelow(tmp_), IsEmpty());
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// The shared helper serves altered bodies for the packages named here and checks that none ends up
// below root_/vsix.
TEST_F(OpenVSXTest, HostileServiceNeverLeavesADamagedPackage) {
  testing::ExpectHostileBodiesNeverLand(
      service_,
      {.local = root_ / "vsix",
       .served = "openvsx/v1/vsix",
       .names = FilesBelow(served_.path() / "openvsx/v1/vsix")},
      [&](std::vector<std::string> extra) { return getOpenVSX(std::move(extra)); });
}

TEST_F(OpenVSXTest, LocalWriteFailuresEndTheRunAtOnce) {
  testing::ExpectLocalWriteFailuresEndTheRunAtOnce(
      service_, dest_,
      {"get", "openvsx", "--destination", dest_.string(), "--zelv-version", "2026.11.0", "--base-url",
       service_.BaseURL(), "--quiet"},
      tmp_);
}

TEST_F(OpenVSXTest, MissingPackagesAreReportedAndOtherFailuresFailTheRun) {
  // The linux-x64 package of tools 2.1.0, the first version of the second fixture extension.
  const std::string tools = fakesync::VSXPackagePath(extensions_[1], extensions_[1].versions[0], "linux-x64");
  service_.Inject("/" + tools, {{.status = 404}});
  testsupport::Outcome outcome = getOpenVSX();
  // A 404 is listed in the stage summary while the run goes on to assets and exits 0.
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out,
              HasSubstr("VSIX downloads complete with some errors: not found (404) when getting " +
                        url(tools) + "\nDownloading 61 asset files\n"));

  service_.Inject("/" + tools, {{.status = 500}});
  // A 500 with one retry ends the run before assets; the failure appears once, on stderr.
  outcome = getOpenVSX({"--retries", "1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.out, Not(HasSubstr("VSIX downloads complete"))) << "the failure is listed once";
  EXPECT_THAT(outcome.err,
              ::testing::EndsWith("\nError: bad status code: 500 when getting " + url(tools) + "\n"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("asset files")));
}

// A failed run leaves the index, manifest, sidecar and offline record of the
// run before it.
TEST_F(OpenVSXTest, FailedRunKeepsThePreviousManifest) {
  // A successful filtered run first, so a list copy exists to be preserved.
  const std::string path = list("lone.ext\n");
  ASSERT_EQ(getOpenVSX({"--file-in", path}).status, 0);
  const std::vector<std::string> names = {"checkpoints_v2.json", "cp1.rsf", "cp1.rsf.sha256.txt",
                                          "cp1.rsf.extensions.txt"};
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(ReadFile(root_ / name));
  const std::string offline = ReadFile(dest_ / "offline_openvsx.json");

  // The vulnerability fetch fails after the OpenVSX data is fetched, for the same checkpoint and
  // for a new one; files named by either must stay as before, and cp2.rsf must never appear.
  for (const std::string& next : {std::string("cp1"), std::string("cp2")}) {
    fakesync::PublishOpenVSX(service_, next, extensions_);
    service_.Inject("/vulns/version.txt", {{.status = 500}});
    const testsupport::Outcome outcome = getOpenVSX({"--retries", "1"});  // a full mirror this time
    ASSERT_EQ(outcome.status, 1) << next;
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(ReadFile(root_ / names[i]), before[i]) << next << names[i];
    EXPECT_FALSE(fs::exists(root_ / "cp2.rsf"));
    EXPECT_FALSE(fs::exists(root_ / ".staging"));
    EXPECT_EQ(ReadFile(dest_ / "offline_openvsx.json"), offline);
  }
}

TEST_F(OpenVSXTest, AssetFailuresAreWarningsAndMissingAssetsAreNotReported) {
  // A 404 asset is left out without being mentioned in the summary.
  service_.Inject("/openvsx/v1/assets/Acme/Pack/1.0.0/icon.png", {{.status = 404}});
  testsupport::Outcome outcome = getOpenVSX();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("\nAsset downloads complete\n"));
  EXPECT_FALSE(fs::exists(root_ / "assets/Acme/Pack/1.0.0/icon.png"));

  // A 503 asset is listed as a warning but the run still exits 0 and writes its offline record.
  service_.Inject("/openvsx/v1/assets/Acme/Pack/1.0.0/icon.png", {{.status = 503}});
  outcome = getOpenVSX({"--retries", "1"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out,
              HasSubstr("\nAsset downloads complete with some errors: bad status code: 503 when getting " +
                        url("openvsx/v1/assets/Acme/Pack/1.0.0/icon.png") + "\n"));
  EXPECT_TRUE(fs::exists(dest_ / "offline_openvsx.json"));
}

TEST_F(OpenVSXTest, ManifestMustMatchItsSidecar) {
  // A sidecar that no download can match.
  service_.Put("openvsx/v1/cp1.rsf.sha256.txt", std::string(64, '0'));
  const testsupport::Outcome outcome = getOpenVSX();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("downloaded cp1.rsf does not match its published sha256 checksum"));
  // The manifest is requested twice before the run fails, and nothing is written in its place.
  EXPECT_EQ(service_.Count("GET", "/openvsx/v1/cp1.rsf"), 2);
  EXPECT_FALSE(fs::exists(root_ / "cp1.rsf"));
}

TEST_F(OpenVSXTest, MissingListFailsAfterTheManifest) {
  // The missing list is noticed only after distributions and the manifest pair were each fetched
  // once.
  const testsupport::Outcome outcome = getOpenVSX({"--file-in", (work_.path() / "none.txt").string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("none.txt"));
  EXPECT_EQ(service_.Count("GET", "/distros/v2/distros.json"), 1);
  EXPECT_EQ(service_.Count("GET", "/openvsx/v1/cp1.rsf.sha256.txt"), 1);
}

// A manifest naming a path component that would climb out of its directory
// fails the run before anything is fetched for it; the destination keeps the
// previous run's files and its offline record.
TEST_F(OpenVSXTest, UnsafeNamesInTheManifestFailTheRun) {
  // A successful run first gives a tree, list copy and offline record that every refused case must
  // leave unchanged.
  ASSERT_EQ(getOpenVSX({"--file-in", list("lone.ext\n")}).status, 0);
  const std::vector<std::string> files = FilesBelow(work_.path());
  const std::map<std::string, std::string> mirrored = contents(root_);
  const std::string offline = ReadFile(dest_ / "offline_openvsx.json");
  for (const UnsafeName& c : unsafeNames()) {
    publishWith(c.extension);
    service_.ClearLog();
    const testsupport::Outcome outcome = getOpenVSX();
    EXPECT_EQ(outcome.status, 1) << c.place;
    EXPECT_EQ(outcome.err, "Error: " + c.error + "\n") << c.place;
    EXPECT_EQ(FilesBelow(work_.path()), files) << c.place;
    EXPECT_EQ(contents(root_), mirrored) << c.place;
    EXPECT_EQ(ReadFile(dest_ / "offline_openvsx.json"), offline) << c.place;
    EXPECT_EQ(service_.Count("GET"), 4) << c.place;  // the distributions, the index and the manifest pair
  }

  // The checkpoint name read from the index is checked as well before it is used in a path.
  service_.Put("openvsx/v1/checkpoints_v2.json", R"({"latest":"../cp1"})");
  const testsupport::Outcome refused = getOpenVSX();
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: unsafe path component \"../cp1\" in checkpoints_v2.json\n");
}

TEST_F(OpenVSXTest, FlagChecksComeFirst) {
  // Each bad flag is refused before any request, as the empty log at the end shows.
  EXPECT_EQ(run({"get", "openvsx", "--destination", dest_.string()}).err,
            "Error: please specify the Kavel Wendry version using the --zelv-version flag\n");
  EXPECT_EQ(run({"get", "openvsx", "--zelv-version", "2026.11.0"}).err,
            "Error: please specify the download destination using the --destination flag\n");
  EXPECT_EQ(getOpenVSX({"--concurrency", "0"}).err, "Error: the concurrency must be 1-1000\n");
  EXPECT_EQ(getOpenVSX({"--retries", "16"}).err, "Error: the number of retries must be 1-15\n");
  // 2025.10.0 is refused by the version check.
  EXPECT_THAT(run({"get", "openvsx", "--destination", dest_.string(), "--zelv-version", "2025.10.0"}).err,
              HasSubstr("is not compatible this utility"));
  EXPECT_THAT(service_.Log(), IsEmpty());
}

class ValidateOpenVSXTest : public OpenVSXTest {
 protected:
  testsupport::Outcome validate(const fs::path& destination, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"validate",           "openvsx",        "--destination",
                                     destination.string(), "--zelv-version", "2026.11.0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(std::move(args));
  }

  // A copy of the mirrored tree changed by `mutate`.
  fs::path mutatedCopy(const std::function<void(const fs::path& root)>& mutate) {
    // Copies the whole destination, offline record included, so each case starts from the mirrored
    // state; the previous copy is removed first because the path is reused.
    const fs::path copy = work_.path() / "copy";
    fs::remove_all(copy);
    fs::copy(dest_, copy, fs::copy_options::recursive);
    mutate(copy / "openvsx/v1");
    return copy;
  }

  // What a passing check prints before any package count.
  static constexpr char kChecked[] =
      "Found checkpoint: cp1\n"
      "RSF manifest SHA256 checksum verified\n"
      "Found all expected directories and snapshots\n";
};

TEST_F(ValidateOpenVSXTest, ChecksTheMirroredTreeAndFindsWhatIsMissing) {
  ASSERT_EQ(getOpenVSX().status, 0);
  // The sidecar as written by the mirror, and an upper-cased copy to show the digest is compared
  // exactly.
  const std::string digest = ReadFile(root_ / "cp1.rsf.sha256.txt");
  std::string upper = digest;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const struct {
    std::string name;
    std::function<void(const fs::path&)> mutate;
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {"as mirrored", [](const fs::path&) {}, {}, 0, kChecked},
      {"as mirrored, with packages",
       [](const fs::path&) {},
       {"--packages"},
       0,
       std::string(kChecked) + "Found all 19 expected VSIX files\n"},
      {"an extra file",
       [](const fs::path& root) {
         WriteFile(root / "vsix/acme/tools/2.1.0/win32-x64/extra.bin", "x");
         WriteFile(root / "stray.rsf", "x");
       },
       {"--packages"},
       0,
       std::string(kChecked) + "Found all 19 expected VSIX files\n"},
      {"deleted files",
       [](const fs::path& root) {
         fs::remove(root / "vsix/acme/tools/2.1.0/win32-x64/acme.tools-2.1.0@win32-x64.vsix");
         fs::remove(root / "assets/lone/ext/1.0/package.json");
         fs::remove(root / "assets/lone/ext/1.0/README.md");  // not checked
       },
       {"--packages"},
       0,
       std::string(kChecked) + "Missing VSIX: acme/tools 2.1.0 (win32-x64)\n"
                               "Missing asset: lone/ext 1.0 package.json\n"
                               "Missing 2 of 19 expected VSIX files\n"},
      {"a sidecar with a line end",
       [&](const fs::path& root) { WriteFile(root / "cp1.rsf.sha256.txt", digest + "\n"); },
       {},
       0,
       kChecked},
      {"an upper-case sidecar",
       [&](const fs::path& root) { WriteFile(root / "cp1.rsf.sha256.txt", upper); },
       {},
       1,
       "Found checkpoint: cp1\n"},
      {"no offline record",
       [](const fs::path& root) { fs::remove(root / "../../offline_openvsx.json"); },
       {},
       1,
       "Found checkpoint: cp1\nRSF manifest SHA256 checksum verified\n"},
      {"an index without latest",
       [](const fs::path& root) { WriteFile(root / "checkpoints_v2.json", "{}"); },
       {},
       1,
       ""},
      {"no assets directory",
       [](const fs::path& root) { fs::remove_all(root / "assets"); },
       {},
       1,
       "could not find directory at destination: " + (work_.path() / "copy/openvsx/v1/assets").string() +
           "\n"},
  };
  for (const auto& c : cases) {
    const testsupport::Outcome outcome = validate(mutatedCopy(c.mutate), c.flags);
    EXPECT_EQ(outcome.status, c.status) << c.name << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.name;
  }
  // The message gives the sidecar's text as expected and the computed digest as got.
  EXPECT_EQ(
      validate(mutatedCopy([&](const fs::path& root) { WriteFile(root / "cp1.rsf.sha256.txt", upper); })).err,
      "Error: SHA256 mismatch for cp1.rsf: expected " + upper + ", got " + digest + "\n");
  // An index without "latest" fails before anything is printed.
  EXPECT_EQ(
      validate(mutatedCopy([](const fs::path& root) { WriteFile(root / "checkpoints_v2.json", "{}"); })).err,
      "Error: " + (work_.path() / "copy/openvsx/v1/checkpoints_v2.json").string() +
          " has no 'latest' checkpoint\n");
  EXPECT_THAT(validate(mutatedCopy([](const fs::path& root) {
                fs::remove(root / "../../offline_openvsx.json");
              })).err,
              HasSubstr("Error: offline tracking file not found: could not find file at destination: "));
}

// A manifest that names a path component that would climb out of its
// directory is refused, not counted.
TEST_F(ValidateOpenVSXTest, UnsafeNamesInTheManifestFailThePackageCheck) {
  ASSERT_EQ(getOpenVSX().status, 0);
  for (const UnsafeName& c : unsafeNames()) {
    // The manifest and its sidecar are replaced together, so the checksum passes and the check
    // fails only at the name.
    const std::string manifest = manifestWith(c.extension);
    const fs::path copy = mutatedCopy([&](const fs::path& root) {
      WriteFile(root / "cp1.rsf", manifest);
      WriteFile(root / "cp1.rsf.sha256.txt", Sha256Hex(manifest));
    });
    const testsupport::Outcome outcome = validate(copy, {"--packages"});
    EXPECT_EQ(outcome.status, 1) << c.place;
    EXPECT_EQ(outcome.out, kChecked) << c.place;
    EXPECT_EQ(outcome.err, "Error: " + c.error + "\n") << c.place;
  }
}

TEST_F(ValidateOpenVSXTest, CountsVersionsWithoutBuildsAndEmptyManifests) {
  // Only "," as platforms keeps the six universal builds; with eight versions that gives 6 + 8 =
  // 14.
  ASSERT_EQ(getOpenVSX({"--target-platforms", ","}).status, 0);
  // Six builds kept, eight versions (the tool's 2.1.0 has no build left).
  EXPECT_THAT(validate(dest_, {"--packages"}).out,
              ::testing::EndsWith("\nFound all 14 expected VSIX files\n"));

  // An unknown id gives an empty manifest, which still validates with 0 expected files.
  ASSERT_EQ(getOpenVSX({"--file-in", list("nobody.here\n")}).status, 0);
  const testsupport::Outcome outcome = validate(dest_, {"--packages"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, std::string(kChecked) + "Found all 0 expected VSIX files\n");
}

TEST_F(ValidateOpenVSXTest, RefusesADestinationWithoutOpenVSXData) {
  fs::create_directories(dest_);
  // Without openvsx/v1 the same message goes to stdout and, with "Error: ", to stderr.
  const testsupport::Outcome outcome = validate(dest_);
  const std::string message = "could not find directory at destination: " + root_.string();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, message + "\n");
  EXPECT_EQ(outcome.err, "Error: " + message + "\n");
  // For validate a missing --zelv-version is reported as a required flag.
  EXPECT_EQ(run({"validate", "openvsx", "--destination", dest_.string()}).err,
            "Error: required flag(s) \"zelv-version\" not set\n");
  EXPECT_EQ(run({"validate", "openvsx", "--zelv-version", "2026.11.0"}).err,
            "Error: Please specify the download destination using the --destination flag\n");
}

}  // namespace
}  // namespace cmd
