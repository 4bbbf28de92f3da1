// Every command refuses a damaged file with an error that names the file, once:
// snapshot files, documents and sidecars, fetched from a sync service whose
// sidecars match the damaged bytes, or already in the destination.

#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "cmd/zelv-offline-downloader/testing/validate_runs.hpp"
#include "repository-snapshot-format/decode.hpp"
#include "testsupport/fakesync/bioc_tree.hpp"
#include "testsupport/fakesync/cran_tree.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/fakesync/openvsx_tree.hpp"
#include "testsupport/fakesync/pypi_tree.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using Damage = std::function<std::string(std::string_view)>;

// The damage done to a file, each as a file of that kind may suffer it.
std::string CutToThreeBytes(std::string_view bytes) {
  return std::string(bytes.substr(0, 3));
}

std::string LastRecordCut(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.size() - 2));
}

std::string HugeFirstRecordSize(std::string_view bytes) {
  auto header = rsfformat::ReadHeader(bytes);
  EXPECT_TRUE(header.has_value());
  std::string damaged(bytes);
  damaged.replace(static_cast<std::size_t>(header ? header->first_record : 0), 4, "\xff\xff\xff\xff");
  return damaged;
}

std::string BrokenJSON(std::string_view) {
  return R"({"broken": )";
}

std::string NotADigest(std::string_view) {
  return "not a digest\n";
}

// The first field of the index renamed, so that a reader misses it.
std::string FirstFieldRenamed(std::string_view bytes) {
  auto header = rsfformat::ReadHeader(bytes);
  EXPECT_TRUE(header.has_value() && !header->index.empty());
  std::string damaged(bytes);
  if (header && !header->index.empty()) {
    damaged[damaged.find(header->index.front().FieldName)] = 'X';
  }
  return damaged;
}

// Expects `text` to name the file of base name `name` exactly once, as the
// last element of a path or URL. Where the file is not a sidecar, naming its
// sidecar does not count.
void ExpectNamedOnce(std::string_view text, std::string_view name) {
  const std::string sidecar = std::string(name) + ".sha256.txt";
  int named = 0;
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    if (text.substr(at).starts_with(sidecar)) continue;
    ++named;
    EXPECT_TRUE(at > 0 && text[at - 1] == '/') << "named without its path: " << text;
  }
  EXPECT_EQ(named, 1) << text;
}

// The same for the error of a run that failed.
void ExpectFailureNamesOnce(const testsupport::Outcome& outcome, std::string_view name) {
  EXPECT_EQ(outcome.status, 1);
  ExpectNamedOnce(outcome.err, name);
}

constexpr char kCRANMajor[] = "2024.06";
constexpr char kCRANCheckpoint[] = "20240301";
constexpr char kPyPIMajor[] = "7";
constexpr char kPyPICheckpoint[] = "1700000000";
constexpr char kVSXCheckpoint[] = "cp1";

class DamagedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakesync::PublishSharedData(service_);
    fakesync::PublishCRAN(service_, cran_);
    fakesync::PublishBioc(service_, bioc_);
    fakesync::PublishPyPI(service_, kPyPIMajor, {kPyPICheckpoint}, pypi_);
    fakesync::PublishOpenVSX(service_, kVSXCheckpoint, vsx_);
    WriteFile(cran_requirements_, "alpha\n");
    WriteFile(pypi_requirements_, "idna\n");
    fs::create_directories(tmp_);
  }

  // `get <args...>` into `destination`.
  testsupport::Outcome get(std::vector<std::string> args, const fs::path& destination) {
    std::vector<std::string> full = {
        "get",       args.front(), "--destination",    destination.string(), "--zelv-version",
        "2026.11.0", "--base-url", service_.BaseURL(), "--retries",          "1"};
    full.insert(full.end(), args.begin() + 1, args.end());
    return testing::RunProgram(std::move(full), tmp_);
  }

  // Serves the file at `served` damaged, and a sidecar that matches the damage
  // where the file has one.
  void serveDamaged(const std::string& served, const Damage& damage) {
    const std::string damaged = damage(ReadFile(served_.path() / served));
    service_.Put(served, damaged);
    if (fs::exists(served_.path() / (served + ".sha256.txt"))) {
      service_.Put(served + ".sha256.txt", fakesync::Sha256Hex(damaged));
    }
  }

  std::vector<std::string> pypiArgs() const { return {"pypi", "--file-in", pypi_requirements_.string()}; }

  fakesync::CRANTree cran_{
      .major = kCRANMajor,
      .snapshots = {kCRANCheckpoint},
      .packages = {{.name = "alpha", .versions = {{.version = "1.0", .published = kCRANCheckpoint}}},
                   {.name = "beta", .versions = {{.version = "2.0", .published = kCRANCheckpoint}}}},
  };
  fakesync::BiocTree bioc_{
      .versions = {{.version = "3.19",
                    .release = true,
                    .snapshots = {"20240601"},
                    .packages = {{.package = {.name = "limma", .versions = {{"1.0", "20240601"}}}},
                                 {.package = {.name = "edger", .versions = {{"2.0", "20240601"}}}}}}}};
  std::vector<fakesync::PyPIProject> pypi_ = {
      {.name = "idna", .releases = {{.version = "3.7", .snapshot = kPyPICheckpoint}}},
      {.name = "six", .releases = {{.version = "1.16.0", .snapshot = kPyPICheckpoint}}}};
  std::vector<fakesync::VSXExtension> vsx_ = {
      {.ns = "lone", .name = "ext", .versions = {{.version = "1.0"}}},
      {.ns = "other", .name = "ext", .versions = {{.version = "2.0"}}}};

  TempDir served_;
  TempDir work_;
  const fs::path tmp_ = work_.path() / "tmp";
  const fs::path cran_requirements_ = work_.path() / "cran.txt";
  const fs::path pypi_requirements_ = work_.path() / "pypi.txt";
  fakesync::Service service_{served_.path()};
};

// A file the service serves damaged, and the command that reads it.
struct Served {
  std::string what;
  std::string path;  // served
  Damage damage;
  std::vector<std::string> command;  // after "get"
};

TEST_F(DamagedFilesTest, FetchedDamageIsNamedOnce) {
  const std::string cran_rsf = fakesync::CRANSnapshotPath(cran_);
  const std::string bioc_rsf = fakesync::BiocSnapshotPath(bioc_, bioc_.versions.front());
  const std::string pypi_rsf = fmt::format("pypi/manifest/v2/{}/rsf/{}.rsf", kPyPIMajor, kPyPICheckpoint);
  const std::string vsx_rsf = fmt::format("openvsx/v1/{}.rsf", kVSXCheckpoint);
  const std::vector<std::string> cran = {"cran"};
  const std::vector<std::string> cran_plan = {"cran", "--file-in", cran_requirements_.string()};
  const std::vector<std::string> bioc = {"bioconductor"};
  const std::vector<std::string> pypi = {"pypi", "--file-in", pypi_requirements_.string()};
  const std::vector<std::string> vsx = {"openvsx"};
  std::vector<Served> cases;
  // Each snapshot file, damaged in each way, for every command that reads it.
  const struct {
    std::string source;
    std::string path;
    std::vector<std::vector<std::string>> commands;
  } snapshot_files[] = {{"CRAN", cran_rsf, {cran, cran_plan}},
                        {"Bioconductor", bioc_rsf, {bioc}},
                        {"PyPI", pypi_rsf, {pypi}},
                        {"OpenVSX", vsx_rsf, {vsx}}};
  const std::pair<Damage, std::string> damages[] = {
      {CutToThreeBytes, "cut to 3 bytes"},
      {HugeFirstRecordSize, "a first record of size 0xffffffff"},
      {LastRecordCut, "its last record cut"},
      {FirstFieldRenamed, "its first field missing from the index"}};
  for (const auto& file : snapshot_files) {
    for (const auto& [damage, how] : damages) {
      for (const std::vector<std::string>& command : file.commands) {
        cases.push_back(
            {fmt::format("{} snapshot file, {}, get {}", file.source, how, fmt::join(command, " ")),
             file.path, damage, command});
      }
    }
    cases.push_back({file.source + " sidecar", file.path + ".sha256.txt", NotADigest, file.commands.front()});
  }
  cases.push_back({"CRAN checkpoint index", cran_rsf.substr(0, cran_rsf.find("/rsf/")) + "/checkpoints.json",
                   BrokenJSON, cran});
  cases.push_back(
      {"Bioconductor versions", fakesync::BiocManifestPath(bioc_) + "/bioconductor.json", BrokenJSON, bioc});
  cases.push_back({"PyPI catalogue", fakesync::PyPICataloguePath("idna", kPyPICheckpoint), BrokenJSON, pypi});
  cases.push_back({"OpenVSX checkpoint list", "openvsx/v1/checkpoints_v2.json", BrokenJSON, vsx});

  for (const Served& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path served = served_.path() / c.path;
    const std::string original = ReadFile(served);
    const fs::path sidecar = served_.path() / (c.path + ".sha256.txt");
    const std::string original_sidecar = fs::exists(sidecar) ? ReadFile(sidecar) : "";
    serveDamaged(c.path, c.damage);
    ExpectFailureNamesOnce(get(c.command, work_.path() / "dest"), fs::path(c.path).filename().string());
    service_.Put(c.path, original);
    if (!original_sidecar.empty()) service_.Put(c.path + ".sha256.txt", original_sidecar);
    fs::remove_all(work_.path() / "dest");
  }
}

// The distributions file the live catalogue comes from: nothing is written, so
// its URL names it.
TEST_F(DamagedFilesTest, FetchedDistributionsFileIsNamedByItsURL) {
  service_.Put("distros/v2/distros.json", R"({"broken": )");
  const testsupport::Outcome outcome =
      get({"cran", "--include-binaries", "--r-versions", "4.4", "--distributions", "jammy"},
          work_.path() / "dest");
  ExpectFailureNamesOnce(outcome, "distros.json");
  EXPECT_THAT(outcome.err,
              ::testing::HasSubstr(service_.BaseURL() +
                                   "/distros/v2/distros.json: invalid distributions file: parse error"));
}

// A file damaged in the destination, and the validate command that reads it.
struct Local {
  std::string what;
  std::string source;  // the validate command
  std::string path;    // below the destination
  Damage damage;
  // A damaged snapshot-details file or catalogue is a finding, reported on the
  // standard output as the run goes on; anything else ends it with the error.
  bool finding = false;
};

TEST_F(DamagedFilesTest, DamageInTheDestinationIsNamedOnce) {
  const fs::path mirrored = work_.path() / "mirrored";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"cran"}, {"bioconductor"}, pypiArgs(), {"openvsx"}}) {
    const testsupport::Outcome outcome = get(command, mirrored);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  const std::string cran_rsf = fmt::format("manifest/v4/{}/rsf/{}.rsf", kCRANMajor, kCRANCheckpoint);
  const std::string pypi_rsf = fmt::format("pypi/manifest/v2/{}/rsf/{}.rsf", kPyPIMajor, kPyPICheckpoint);
  std::vector<Local> cases;
  for (const std::string source : {"cran", "bioconductor", "pypi", "openvsx"}) {
    cases.push_back({"distributions file", source, "distros/v2/distros.json", BrokenJSON});
  }
  cases.push_back({"CRAN sidecar", "cran", cran_rsf + ".sha256.txt", NotADigest});
  cases.push_back({"CRAN snapshot details", "cran",
                   fmt::format("manifest/v4/{}/data/alpha_{}.json", kCRANMajor, kCRANCheckpoint), BrokenJSON,
                   true});
  cases.push_back({"PyPI sidecar", "pypi", pypi_rsf + ".sha256.txt", NotADigest});
  cases.push_back({"PyPI catalogue", "pypi", fmt::format("pypi/index_json_v2/idna/{}.json", kPyPICheckpoint),
                   BrokenJSON, true});
  cases.push_back({"OpenVSX checkpoint list", "openvsx", "openvsx/v1/checkpoints_v2.json", BrokenJSON});
  for (const Local& c : cases) {
    SCOPED_TRACE(c.what + ", validate " + c.source);
    const fs::path copy = testing::MutatedCopy(mirrored, work_.path() / "copy", [&](const fs::path& root) {
      ASSERT_TRUE(fs::exists(root / c.path));
      WriteFile(root / c.path, c.damage(ReadFile(root / c.path)));
    });
    const testsupport::Outcome outcome = testing::RunValidate(c.source, copy, tmp_, {"--packages"});
    const std::string name = fs::path(c.path).filename().string();
    if (c.finding) {
      ExpectNamedOnce(outcome.out, name);
    } else {
      ExpectFailureNamesOnce(outcome, name);
    }
  }
}

}  // namespace
}  // namespace cmd
