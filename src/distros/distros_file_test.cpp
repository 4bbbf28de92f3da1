#include "distros/distros_file.hpp"

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace distros {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::shared_ptr<DefaultDistroList> decoded(std::string_view json) {
  auto catalogue = NewDistroList({"all"});
  const auto status = catalogue->UnmarshalJSON(json);
  EXPECT_TRUE(status.has_value()) << status.error().message();
  return catalogue;
}

TEST(DistrosFile, RoundTrip) {
  const auto built_in = NewDistroList({"all"});
  const std::string file = built_in->MarshalJSON();
  const auto read_back = NewDistroList({"jammy"});
  ASSERT_TRUE(read_back->UnmarshalJSON(file));
  // The reader was made for jammy alone; the data, not the configuration, came back.
  EXPECT_THAT(read_back->BinariesEnabled(), ElementsAre(::testing::Field(&Distro::Name, "jammy")));
  const auto all = NewDistroList({"all"});
  ASSERT_TRUE(all->UnmarshalJSON(file));
  EXPECT_EQ(all->MarshalJSON(), file);
  EXPECT_EQ(all->All(), built_in->All());
  EXPECT_EQ(all->LinuxDistributions(), built_in->LinuxDistributions());
  EXPECT_EQ(all->RVersions(), built_in->RVersions());
  EXPECT_EQ(all->MacOSURLs(), built_in->MacOSURLs());
  for (const char* key : {"jammy", "4.5-noble-arm64", "internal-r31", "4.6-macos"}) {
    ASSERT_NE(all->GetSystem(key), nullptr) << key;
    EXPECT_EQ(all->GetSystem(key)->String(), built_in->GetSystem(key)->String()) << key;
    EXPECT_EQ(all->GetBuildSystem(key)->Tag, built_in->GetBuildSystem(key)->Tag) << key;
  }
}

TEST(DistrosFile, WrittenForm) {
  const std::string file = NewDistroList({"all"})->MarshalJSON();
  EXPECT_THAT(
      file, StartsWith(R"({"All":[{"name":"centos7","os":"linux","binaryDisplay":"CentOS/RHEL 7",)"
                       R"("binaryURL":"centos7","display":"CentOS 7","distribution":"centos","release":"7",)"
                       R"("build_distribution":"","sysReqs":true,"binaries":true,"hidden":false,)"
                       R"("official_zelv":true,"arch":["x86_64"]},)"));
  // "arch" is left out when empty; the parts follow the rows in order.
  EXPECT_THAT(file, HasSubstr(R"("release":"all","build_distribution":"","sysReqs":true,"binaries":true,)"
                              R"("hidden":true,"official_zelv":true}],"LinuxDistributions":["centos7",)"));
  EXPECT_THAT(file, HasSubstr(R"(],"RVersions":["4.6","4.5","4.4","4.3","4.2"],"Images":{"bionic":{)"));
  EXPECT_THAT(file, HasSubstr(R"("internal":{"internal-r31":"3.1.3","internal-r32":"3.2.5",)"));
  EXPECT_THAT(file, HasSubstr(R"(},"MacosURLs":{"3.6":{"x86_64":"el-capitan"},"4.0":{"x86_64":""},)"
                              R"("4.1":{"arm64":"big-sur-arm64","x86_64":""},)"));
  EXPECT_THAT(file, ::testing::EndsWith(R"("default":{"arm64":"sonoma-arm64","x86_64":"big-sur-x86_64"}}})"));

  const auto unset = NewDistroList({"all"});
  ASSERT_TRUE(unset->UnmarshalJSON(R"({"All":[],"Images":{"x":{"r:1-x":null}},"MacosURLs":{}})"));
  EXPECT_EQ(unset->MarshalJSON(),
            R"({"All":[],"LinuxDistributions":[],"RVersions":["4.6","4.5","4.4","4.3","4.2"],)"
            R"("Images":{"x":{"r:1-x":null}},"MacosURLs":{}})");
}

// Absent parts, and null ones, come from the built-in tables: {} is the built-in catalogue.
TEST(DistrosFile, MissingPartsAreBuiltIn) {
  const std::string built_in = NewDistroList({"all"})->MarshalJSON();
  for (const char* file : {"{}", "null", R"({"All":null,"RVersions":null,"Images":null,"MacosURLs":null})"}) {
    EXPECT_EQ(decoded(file)->MarshalJSON(), built_in) << file;
  }
}

TEST(DistrosFile, EmptyPartsStayEmpty) {
  const auto no_rows = decoded(R"({"All":[]})");
  EXPECT_THAT(no_rows->All(), IsEmpty());
  EXPECT_THAT(no_rows->LinuxDistributions(), IsEmpty());
  for (const char* name : {"jammy", "4.5-jammy", "internal-r46", "windows"}) {
    EXPECT_FALSE(no_rows->BinaryDistroEnabled(name)) << name;
  }
  EXPECT_EQ(no_rows->GetSystem("4.5-jammy"), nullptr);

  const auto no_images = decoded(R"({"Images":{},"MacosURLs":{},"RVersions":[]})");
  EXPECT_THAT(no_images->BinariesEnabled(), IsEmpty());
  EXPECT_EQ(no_images->GetSystem("jammy"), nullptr);
  EXPECT_THAT(no_images->RVersions(), IsEmpty());
  EXPECT_TRUE(no_images->ValidRVersion("4.6"));
  EXPECT_FALSE(no_images->IsValidMacOSArch("4.5", "x86_64"));
  EXPECT_TRUE(no_images->IsValidMacOSPlatform("sonoma-arm64", "4.6"));
}

TEST(DistrosFile, KeysInAnyCaseAndUnknownKeysIgnored) {
  const auto catalogue = decoded(R"({
    "all": [{"NAME": "jammy", "Os": "linux", "binaryurl": "jammy", "BINARIES": true, "Arch": ["x86_64"],
             "display": null, "colour": "green"},
            {"name": "jammy2", "os": "linux", "binaryURL": "jammy", "binaries": true, "hidden": true}],
    "linuxdistributions": ["old"],
    "RVERSIONS": ["4.7", "4.5"],
    "images": {"jammy": {"reg/r:4.7-jammy": "4.7.1", "reg/r:4.5-jammy": "4.5.2"}},
    "macosurls": {"4.7": {"arm64": "tahoe-arm64"}},
    "Extra": {"anything": [1, 2, 3]}
  })");
  const auto rows = catalogue->All();
  ASSERT_EQ(rows.size(), 2u);
  Distro jammy;
  jammy.Name = "jammy";
  jammy.OS = "linux";
  jammy.BinaryUrl = "jammy";
  jammy.BinariesEnabled = true;
  jammy.Arch = {"x86_64"};
  EXPECT_EQ(rows[0], jammy);
  EXPECT_TRUE(rows[1].BinariesEnabled);  // through its binary name
  EXPECT_THAT(catalogue->LinuxDistributions(), ElementsAre("old", "jammy"));
  // Exactly the versions of the file are offered; the known minors stay valid.
  EXPECT_THAT(catalogue->RVersions(), ElementsAre("4.7", "4.5"));
  EXPECT_TRUE(catalogue->ValidRVersion("4.7"));
  EXPECT_TRUE(catalogue->ValidRVersion("3.1"));
  EXPECT_FALSE(catalogue->ValidRVersion("4.8"));
  EXPECT_TRUE(catalogue->BinaryDistroEnabled("4.7-jammy"));
  EXPECT_EQ(catalogue->GetSystem("jammy")->RVersion.Raw, "4.7.1");
  EXPECT_EQ(catalogue->MacOSArch("tahoe-arm64", "4.7").Type, "arm64");
  EXPECT_FALSE(catalogue->IsValidMacOSArch("4.7", "x86_64"));
}

// A later key of the same field, in whatever case, wins.
TEST(DistrosFile, LaterKeyWins) {
  const auto catalogue =
      decoded(R"({"RVersions":["4.1"],"rversions":["4.2"],"All":[{"name":"a","NAME":"b"}]})");
  EXPECT_THAT(catalogue->RVersions(), ElementsAre("4.2"));
  EXPECT_EQ(catalogue->All().at(0).Name, "b");
}

TEST(DistrosFile, MalformedFilesFailAndChangeNothing) {
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {"", "invalid distributions file: parse error at line 1, column 1"},
      {R"({"All":[)", "invalid distributions file: parse error"},
      {R"({"RVersions":[]} {})", "invalid distributions file: parse error"},
      {"[]", "invalid distributions file: the file: expected object, got array"},
      {R"({"All":{}})", "invalid distributions file: All: expected array, got object"},
      {R"({"All":[{"name":"x","sysReqs":"yes"}]})",
       R"(invalid distributions file: All[0]["sysReqs"]: expected boolean, got string)"},
      {R"({"All":[1]})", "invalid distributions file: All[0]: expected object, got number"},
      {R"({"All":[{"arch":"x86_64"}]})",
       R"(invalid distributions file: All[0]["arch"]: expected array, got string)"},
      {R"({"RVersions":["4.6",4.5]})",
       "invalid distributions file: RVersions[1]: expected string, got number"},
      {R"({"Images":{"jammy":{"r:4.5-jammy":"4.5 x"}}})",
       R"(invalid distributions file: Images["jammy"]["r:4.5-jammy"]: unable to parse version that contains )"
       R"(whitespace: '4.5 x')"},
      {R"({"Images":{"jammy":{"r:4.5-jammy":450}}})",
       R"(invalid distributions file: Images["jammy"]["r:4.5-jammy"]: expected string, got number)"},
      {R"({"Images":{"jammy":[]}})",
       R"(invalid distributions file: Images["jammy"]: expected object, got array)"},
      {R"({"MacosURLs":{"4.5":{"arm64":true}}})",
       R"(invalid distributions file: MacosURLs["4.5"]["arm64"]: expected string, got boolean)"},
  };
  const auto catalogue = NewDistroList({"all"});
  const std::string before = catalogue->MarshalJSON();
  for (const auto& c : cases) {
    const auto status = catalogue->UnmarshalJSON(c.json);
    ASSERT_FALSE(status.has_value()) << c.json;
    EXPECT_THAT(status.error().message(), StartsWith(c.message)) << c.json;
  }
  EXPECT_EQ(catalogue->MarshalJSON(), before);
  EXPECT_NE(catalogue->GetSystem("4.5-jammy"), nullptr);
}

// Readers see the old data or the new, never a mix, and keep what they were handed.
TEST(DistrosFile, ReadersDuringReloads) {
  const auto catalogue = NewDistroList({"all"});
  const std::string one = R"({"RVersions":["4.1"],"Images":{"jammy":{"r:4.1-jammy":"4.1.0"}}})";
  const std::string two = R"({"RVersions":["4.2"],"Images":{"jammy":{"r:4.2-jammy":"4.2.0"}}})";
  std::atomic<bool> done = false;
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        const SystemRef jammy = catalogue->GetSystem("jammy");
        const auto versions = catalogue->RVersions();
        if (jammy != nullptr) {
          EXPECT_EQ(jammy->Tag.substr(0, 3), jammy->RVersion.Short());
        }
        EXPECT_TRUE(versions == std::vector<std::string>{"4.1"} ||
                    versions == std::vector<std::string>{"4.2"} || versions == defaultRVersions());
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(catalogue->UnmarshalJSON(i % 2 == 0 ? one : two));
  }
  done = true;
  for (std::thread& reader : readers) {
    reader.join();
  }
}

TEST(DistrosFile, TrailingDataIgnoredOnlyWhenAsked) {
  const auto first =
      DecodeDistrosFile(R"({"RVersions":["4.4"]} {"RVersions":["9.9"]} trailing)", TrailingData::kIgnored);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_THAT(first->RVersions, ElementsAre("4.4"));
  EXPECT_FALSE(DecodeDistrosFile(R"({"RVersions":["4.4"]} x)", TrailingData::kRefused).has_value());
  EXPECT_TRUE(DecodeDistrosFile(" {}\n", TrailingData::kRefused).has_value());
}

}  // namespace
}  // namespace distros
