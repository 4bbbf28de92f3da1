#include "internal/test_reader.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "module_source_dir.hpp"
#include "testsupport/files.hpp"

namespace rsf::testing {

std::unique_ptr<CRANSnapshotReader> OpenCran(std::string_view bytes, Options options) {
  auto settings = OpenBytes(bytes, options.index ? "name" : "");
  if (!settings) {
    ADD_FAILURE() << settings.error().message();
    return std::make_unique<CRANSnapshotReader>();
  }
  settings->hasRepo = options.hasRepo;
  settings->pin = options.pin;
  settings->snapshot = options.snapshot;
  settings->delay = options.delay;
  settings->variant = options.variant;
  settings->sha256 = options.sha256;
  settings->cache = options.cache;
  auto reader = std::make_unique<CRANSnapshotReader>();
  auto initialised = reader->Init(*std::move(settings));
  EXPECT_TRUE(initialised.has_value()) << initialised.error().message();
  return reader;
}

std::string BiocSeed() {
  return testsupport::ReadFile(std::filesystem::path(ZELV_MODULE_SOURCE_DIR) /
                               "../testdata/fuzz-corpus/bioc-v1.rsf");
}

rsftypes::CheckpointPackageSnippet File(std::string version, std::string path) {
  rsftypes::CheckpointPackageSnippet file;
  file.Summary = "Tools for " + version;
  file.Version = std::move(version);
  file.Sha256SumOriginal = std::string(64, 'a');
  file.Sha256SumRewritten = std::string(64, 'b');
  file.RDep = "R (>= 3.5)";
  file.Path = std::move(path);
  file.FieldSetHash = std::string(32, 'c');
  file.FieldSetData = "Title: T\nLicense: MIT\n";
  return file;
}

rsftypes::FullManifestSnapshot Element(std::string key, std::vector<rsftypes::CheckpointPackageSnippet> files,
                                       std::vector<rsftypes::CheckpointPackageArchived> archived) {
  return {"", std::move(key), false, std::move(files), std::move(archived)};
}

rsftypes::FullManifestSnapshot Deleted(std::string key) {
  return {"", std::move(key), true, {}, {}};
}

std::shared_ptr<const rsftypes::NameMatcher> Named(std::string name) {
  return std::make_shared<ExactName>(std::move(name));
}

std::vector<std::string> Versions(const RPackageView& record) {
  std::vector<std::string> versions;
  for (const FileView& file : record.Files) versions.emplace_back(file.Version);
  return versions;
}

}  // namespace rsf::testing

namespace rsf {

void PrintTo(const RPackageView& record, std::ostream* os) {
  std::vector<std::string> archived;
  for (const ArchivedView& version : record.ArchivedVersionsRSF) archived.emplace_back(version.Version);
  *os << fmt::format("{{{} repo={} variant={} source={} json={} files={} archived={}{}{}}}", record.Name,
                     record.BiocRepo, record.BiocVersion, record.SourceId, record.JsonPath(),
                     testing::Versions(record), archived, record.Deleted ? " deleted" : "",
                     record.Archived ? " archived" : "");
}

void PrintTo(const WithSnapshot& value, std::ostream* os) {
  *os << value.Snapshot << ":";
  PrintTo(value.Package, os);
}

}  // namespace rsf
