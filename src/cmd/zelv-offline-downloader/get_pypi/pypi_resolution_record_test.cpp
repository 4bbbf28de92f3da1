/*
 * Tests the resolution record. They check that changing any one input changes the key, that the
 * program identity is the same on every call, and that a record survives a file round trip. They
 * also check that damaged records are refused, that unknown members are skipped, and how non-UTF-8
 * texts are handled on encode.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_resolution_record.hpp"

#include <functional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "buildinfo/buildinfo.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testsupport::TempDir;
using testsupport::WriteFile;

// The inputs of a resolution as values.
struct Inputs {
  // Sixty-four characters, the length of a hex SHA-256.
  std::string checkpoint = std::string(64, 'a');
  std::string requirements = "numpy\n";
  requirements::EnvironmentMatrix matrix = {{"python", {"3.12"}}, {"platform", {"linux:glibc2.17:x86_64"}}};
  std::vector<std::string> no_wheel_tags = {"numpy"};
  bool allow_unresolved = false;
  // Shaped like the output of pypiProgramIdentity.
  std::string program = "2026.11.0 1:2 3 4.000000005";

  std::string key() const {
    return pypiResolutionKey({.checkpoint_sha256 = checkpoint,
                              .requirements = requirements,
                              .matrix = matrix,
                              .no_wheel_tags = no_wheel_tags,
                              .allow_unresolved = allow_unresolved,
                              .program = program});
  }
};

TEST(PyPIResolutionKey, EveryInputChangedAloneChangesIt) {
  const std::string key = Inputs().key();
  // The same inputs always give the same key.
  EXPECT_EQ(Inputs().key(), key);
  EXPECT_THAT(key, MatchesRegex("[0-9a-f]{64}"));
  const std::pair<std::string, std::function<void(Inputs&)>> changes[] = {
      {"the checkpoint", [](Inputs& in) { in.checkpoint = std::string(64, 'b'); }},
      {"the requirements bytes", [](Inputs& in) { in.requirements += "\n"; }},
      {"a Python more", [](Inputs& in) { in.matrix["python"].push_back("3.13"); }},
      {"a value split in two",
       [](Inputs& in) {
         // Joined together this reads "3.12", the same as the base value; only the counts and
         // length frames tell the two apart.
         in.matrix["python"] = {"3.1", "2"};
       }},
      {"a platform", [](Inputs& in) { in.matrix["platform"] = {"linux:glibc2.17:arm64"}; }},
      {"no matrix", [](Inputs& in) { in.matrix.clear(); }},
      {"a package exempt from wheel tags", [](Inputs& in) { in.no_wheel_tags.push_back("scipy"); }},
      {"--allow-unresolved", [](Inputs& in) { in.allow_unresolved = true; }},
      {"the program", [](Inputs& in) { in.program = "2026.11.0 1:2 3 4.000000006"; }},
      // Texts that run together the same way are still told apart.
      {"bytes moved between inputs",
       [](Inputs& in) {
         // Moves the "\n" from the end of the requirements to the front of the program. Unframed,
         // the concatenation would be unchanged.
         in.requirements = "numpy";
         in.program = "\n" + in.program;
       }},
  };
  // An insert fails if a change gives the base key or the key of an earlier change.
  std::set<std::string> keys = {key};
  for (const auto& [name, change] : changes) {
    Inputs inputs;
    change(inputs);
    EXPECT_TRUE(keys.insert(inputs.key()).second) << name;
  }
}

TEST(PyPIProgramIdentity, NamesThisBuild) {
  const std::optional<std::string> identity = pypiProgramIdentity();
  ASSERT_TRUE(identity);
  EXPECT_THAT(*identity, StartsWith(std::string(buildinfo::kVersion) + " "));
  // Two calls stat the same executable and give the same text.
  EXPECT_EQ(pypiProgramIdentity(), identity);
}

TEST(PyPIResolutionRecord, ReadsBackWhatWasWrittenAndNothingElse) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "1.rsf.resolution.json";
  // Includes a multi-line warning, a negative size and a catalogue with no files.
  const pypiKeptResolution kept{
      .key = std::string(64, 'c'),
      .warnings = {"passed over during resolution: a 1.0: yanked", "could not resolve for x:\n  1. because"},
      .pins = {{"numpy", {.Name = "numpy", .Specs = "==1.26.4 || ==2.0.0"}},
               {"idna", {.Name = "idna", .Specs = "==3.7"}}},
      .catalogues = {{"idna/1717200000.json",
                      {.sha256 = std::string(64, 'd'),
                       .files = {{"idna-3.7.tar.gz", "aa", 12}, {"idna-3.7-py3-none-any.whl", "bb", -1}}}},
                     {"numpy/1717200000.json", {.sha256 = std::string(64, 'e'), .files = {}}}}};
  const std::optional<std::string> encoded = encodePyPIResolution(kept);
  ASSERT_TRUE(encoded);
  WriteFile(path, *encoded);
  std::optional<pypiKeptResolution> read = readPyPIResolution(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->key, kept.key);
  EXPECT_EQ(read->warnings, kept.warnings);
  // Name is not written to the file; on reading, it is restored from the map key.
  ASSERT_EQ(read->pins.size(), 2u);
  for (const auto& [name, pin] : read->pins) {
    EXPECT_EQ(pin.Name, name);
    EXPECT_EQ(pin.Specs, kept.pins.at(name).Specs);
  }
  ASSERT_EQ(read->catalogues.size(), 2u);
  for (const auto& [catalogue, listed] : read->catalogues) {
    EXPECT_EQ(listed.sha256, kept.catalogues.at(catalogue).sha256);
    EXPECT_EQ(listed.files, kept.catalogues.at(catalogue).files);
  }

  // In order: empty, truncated, top-level array, no key, numeric pin, numeric warning, catalogues
  // as an array, catalogue with no sha256, two-field triple, four-field triple, float size, string
  // size, and trailing text.
  for (const std::string damaged :
       {"", "{\"key\":", "[]", "{\"warnings\":[],\"pins\":{}}",
        "{\"key\":\"k\",\"warnings\":[],\"pins\":{\"a\":1}}", "{\"key\":\"k\",\"warnings\":[1],\"pins\":{}}",
        "{\"key\":\"k\",\"warnings\":[],\"pins\":{},\"catalogues\":[]}",
        "{\"key\":\"k\",\"warnings\":[],\"pins\":{},\"catalogues\":{\"a\":{}}}",
        "{\"key\":\"k\",\"warnings\":[],\"pins\":{},\"catalogues\":{\"a\":"
        "{\"sha256\":\"d\",\"files\":[[\"n\",\"s\"]]}}}",
        "{\"key\":\"k\",\"pins\":{},\"catalogues\":{\"a\":{\"sha256\":\"d\",\"files\":[[\"n\",\"s\",1,2]]}}}",
        "{\"key\":\"k\",\"pins\":{},\"catalogues\":{\"a\":{\"sha256\":\"d\",\"files\":[[\"n\",\"s\",1.5]]}}}",
        "{\"key\":\"k\",\"pins\":{},\"catalogues\":{\"a\":{\"sha256\":\"d\",\"files\":[[\"n\",\"s\",\"1\"]]}}}",
        "{\"key\":\"k\",\"pins\":{}} trailing"}) {
    WriteFile(path, damaged);
    EXPECT_FALSE(readPyPIResolution(path)) << damaged;
  }
  // A missing file also gives none.
  EXPECT_FALSE(readPyPIResolution(dir.path() / "missing.json"));

  // Members the reader does not know are passed over, however deep their values.
  WriteFile(path,
            "{\"key\":\"k\",\"later\":{\"files\":[[1]],\"pins\":[{}]},\"pins\":{\"a\":\"==1\"},"
            "\"catalogues\":{\"c\":{\"note\":[[{\"sha256\":2}]],\"sha256\":\"d\",\"files\":[[\"n\",\"s\",3]]}}}");
  // Nested arrays and objects under "later" and "note" are skipped, even where they reuse known
  // member names.
  read = readPyPIResolution(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->key, "k");
  EXPECT_EQ(read->pins.at("a").Specs, "==1");
  EXPECT_EQ(read->catalogues.at("c").files, (std::vector<pypiPackageFile>{{"n", "s", 3}}));

  // A text the file could not hold unchanged keeps the record from being written.
  pypiKeptResolution raw = kept;
  // A lone 0xff byte is not valid UTF-8.
  raw.warnings.push_back("\xff");
  EXPECT_FALSE(encodePyPIResolution(raw));
  // A catalogue that lists such a text is left out, and costs only its own reading.
  raw = kept;
  // Only the idna catalogue lists the bad name, so only it is dropped and the rest of the record
  // is still written.
  raw.catalogues["idna/1717200000.json"].files.push_back({"\xff.whl", "cc", 1});
  const std::optional<std::string> without = encodePyPIResolution(raw);
  ASSERT_TRUE(without);
  WriteFile(path, *without);
  read = readPyPIResolution(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->catalogues.size(), 1u);
  EXPECT_TRUE(read->catalogues.contains("numpy/1717200000.json"));
}

}  // namespace
}  // namespace cmd
