/*
 * Tests the split of types between known and additional on writing and their merge on reading,
 * with a round trip. Also covers which flags are written, that failed reads change nothing, the
 * newest-first order, and the file reader's errors, each of which names the file.
 */
#include "cranifest/metadata/bioc_versions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"

namespace metadata {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A failed read is reported but the test continues with whatever value is returned.
BioconductorVersion read(std::string_view json) {
  BioconductorVersion version;
  EXPECT_THAT(version.UnmarshalJSON(nlohmann::json::parse(json)), IsOk()) << json;
  return version;
}

// "Version" is read despite its capital, because member names match ignoring case. "books" is
// unknown, so writing moves it to additional_types. The round trip compares equal since reading
// leaves AdditionalTypes empty.
TEST(BioconductorVersion, ReadingMergesTheTypesAndWritingSplitsThem) {
  const BioconductorVersion version =
      read(R"({"Version":"3.19","types":["bioc","books"],"additional_types":["extra"],"devel":false})");
  EXPECT_EQ(version.Version, "3.19");
  EXPECT_THAT(version.Types, ElementsAre("bioc", "books", "extra"));
  EXPECT_THAT(version.AdditionalTypes, IsEmpty());
  EXPECT_EQ(version.MarshalJSON(),
            R"({"version":"3.19","types":["bioc"],"additional_types":["books","extra"]})");
  EXPECT_EQ(read(version.MarshalJSON()), version);
}

// False flags are left out, "types" is always written, and "additional_types" only appears when it
// is non-empty.
TEST(BioconductorVersion, WritingTable) {
  const std::pair<BioconductorVersion, std::string_view> cases[] = {
      {{.Version = "3.9"}, R"({"version":"3.9","types":[]})"},
      {{.Version = "3.21", .Devel = true, .Release = true, .Archived = true, .Types = {"workflows"}},
       R"({"version":"3.21","devel":true,"release":true,"archived":true,"types":["workflows"]})"},
      // Only exact spellings are known; extra types stay after those already additional.
      {{.Version = "3", .Types = {"Bioc", "data/annotation", "workflows/"}, .AdditionalTypes = {"first"}},
       R"({"version":"3","types":["data/annotation"],"additional_types":["first","Bioc","workflows/"]})"},
  };
  for (const auto& [version, want] : cases) {
    EXPECT_EQ(version.MarshalJSON(), want);
  }
}

// The cases cover a wrong member type, a wrong item type and a top-level string. Each must fail,
// and the value must keep "kept".
TEST(BioconductorVersion, WrongTypesFailAndChangeNothing) {
  BioconductorVersion version{.Version = "kept"};
  for (std::string_view json : {R"({"version":"x","types":"bioc"})", R"({"types":[1]})", R"({"devel":"yes"})",
                                R"({"version":3.19})", R"("3.19")"}) {
    EXPECT_FALSE(version.UnmarshalJSON(nlohmann::json::parse(json))) << json;
    EXPECT_EQ(version.Version, "kept");
  }
}

// Less(i, j) means entry i is newer. 3.20 sorts above 3.9 because the numbers are compared, not
// the text, and the empty version comes last.
TEST(BioconductorVersionSlice, SortsNewestFirst) {
  BioconductorVersionSlice slice{
      {{.Version = "3.9"}, {.Version = "3.20"}, {.Version = ""}, {.Version = "3.19"}}};
  EXPECT_EQ(slice.Len(), 4u);
  EXPECT_TRUE(slice.Less(1, 0));
  EXPECT_FALSE(slice.Less(0, 1));
  EXPECT_TRUE(slice.Less(0, 2)) << "an empty version comes last";
  slice.Swap(0, 1);
  EXPECT_EQ(slice.biocversions[0].Version, "3.20");
  slice.Sort();
  std::vector<std::string> order;
  for (const BioconductorVersion& version : slice.biocversions) {
    order.push_back(version.Version);
  }
  EXPECT_THAT(order, ElementsAre("3.20", "3.19", "3.9", ""));
}

// An element with a wrong member type fails with that member's name, and a top-level object is
// refused as not a list; both errors carry the file name.
TEST(ReadBioconductorVersions, ReadsTheListAndNamesTheFileOnFailure) {
  const testsupport::TempDir dir;
  const auto path = dir.path() / "bioconductor.json";
  testsupport::WriteFile(path, R"([{"version":"3.20","release":true,"types":["bioc"]},{"version":"3.21"}])");
  const auto versions = ReadBioconductorVersions(path);
  ASSERT_THAT(versions, IsOk());
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_TRUE((*versions)[0].Release);
  EXPECT_EQ((*versions)[1].Version, "3.21");

  testsupport::WriteFile(path, R"([{"version":"3.20","types":"bioc"}])");
  EXPECT_THAT(ReadBioconductorVersions(path),
              IsErrorWith("unable to decode " + path.string() +
                          ": json: cannot unmarshal string into field types of type list"));
  testsupport::WriteFile(path, R"({"version":"3.20"})");
  EXPECT_THAT(ReadBioconductorVersions(path),
              IsErrorWith("unable to decode " + path.string() +
                          ": json: cannot unmarshal object into a list of BioconductorVersion"));
}

}  // namespace
}  // namespace metadata
