/*
 * Tests the platform catalogue against the built-in tables. Most tests share a fixture whose
 * catalogue is built from the single name "all", so every row counts as configured. They check the
 * row lists, which names and tags count as enabled, and how references, tags and distribution
 * names resolve to systems and build systems. They also cover the platform keys from
 * DistroIdentifier, the architecture and R version checks, and the macOS platform lookups.
 * Expected values come partly from defaultDistros and defaultImages and partly from literal lists,
 * so editing those tables usually means editing literals here too.
 */
#include "distros/distro_list.hpp"

#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace distros {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// An Arch with Set false counts as no architecture whatever its Type: the DistroIdentifier table
// expects an arm64 Type with Set false to give no "-arm64" suffix.
const util::Arch kUnset{};
const util::Arch kX86_64{.Type = "x86_64", .Set = true};
const util::Arch kArm64{.Type = "arm64", .Set = true};

// Keeps row order, so EXPECT_EQ and ElementsAre on its result check order as well as membership.
std::vector<std::string> names(const std::vector<Distro>& rows) {
  std::vector<std::string> out;
  for (const Distro& row : rows) {
    out.push_back(row.Name);
  }
  return out;
}

// Each test gets a fresh catalogue, so nothing a test does to it leaks into the next.
class BuiltInCatalogue : public ::testing::Test {
 protected:
  std::shared_ptr<DefaultDistroList> catalogue = NewDistroList({"all"});
};

TEST_F(BuiltInCatalogue, RowFlagsAndNameLists) {
  // Binaries are expected to be on for every built-in row but buster, in table order.
  std::vector<std::string> all_but_buster = names(defaultDistros());
  std::erase(all_but_buster, "buster");
  EXPECT_EQ(names(catalogue->BinariesEnabled()), all_but_buster);
  EXPECT_EQ(catalogue->All().size(), 37u);

  // Only windows, macos and manylinux_2_28 are expected to lack system requirements.
  std::vector<std::string> with_sysreqs = names(defaultDistros());
  for (const char* name : {"windows", "macos", "manylinux_2_28"}) {
    std::erase(with_sysreqs, name);
  }
  EXPECT_EQ(names(catalogue->SysReqsEnabled()), with_sysreqs);

  // One entry per Linux row with binaries, repeats allowed, in table order; manylinux_2_28 and
  // internal count as Linux here.
  EXPECT_THAT(catalogue->LinuxDistributions(),
              ElementsAre("centos7", "centos8", "rhel9", "rhel10", "opensuse15", "opensuse152", "opensuse153",
                          "opensuse154", "opensuse155", "opensuse156", "opensuse42", "xenial", "bionic",
                          "focal", "jammy", "noble", "resolute", "bullseye", "bookworm", "trixie",
                          "manylinux_2_28", "internal"));
  // Sorted and reduced to one entry per binary name, so many Linux names above are missing here,
  // while macos and windows appear.
  EXPECT_THAT(UniqueDistroBinaryUrl(catalogue->BinariesEnabled()),
              ElementsAre("centos7", "centos8", "jammy", "macos", "manylinux_2_28", "noble", "opensuse156",
                          "resolute", "rhel10", "rhel9", "trixie", "windows"));
  // Offered R versions come newest first.
  EXPECT_THAT(catalogue->RVersions(), ElementsAre("4.6", "4.5", "4.4", "4.3", "4.2"));
  // The catalogue hands back a copy equal to the built-in macOS table.
  EXPECT_EQ(catalogue->MacOSURLs(), defaultMacosURLs());
}

// Every image key and every image tag is enabled, nothing else: 24 + 249 entries.
TEST_F(BuiltInCatalogue, EnabledNamesAndTags) {
  // Candidates mix row names, binary names, full image references, image keys and tags, so the
  // check also proves that full references are not accepted.
  std::set<std::string> candidates;
  std::set<std::string> want;
  for (const Distro& row : defaultDistros()) {
    candidates.insert(row.Name);
    candidates.insert(row.BinaryUrl);
  }
  for (const auto& [key, references] : defaultImages()) {
    want.insert(key);
    for (const auto& [reference, release] : references) {
      candidates.insert(reference);
      want.insert(DockerTag(reference));
    }
  }
  // Adding every wanted name guarantees each one is actually asked about.
  candidates.insert(want.begin(), want.end());
  std::set<std::string> accepted;
  std::ranges::copy_if(candidates, std::inserter(accepted, accepted.end()),
                       [&](const std::string& name) { return catalogue->BinaryDistroEnabled(name); });
  EXPECT_EQ(accepted, want);
  // If an image is added to or removed from the built-in tables, this count changes.
  EXPECT_EQ(accepted.size(), 273u);

  for (const char* name : {"jammy", "4.5-jammy", "4.5-noble-arm64", "4.6-win", "internal-r46",
                           "manylinux_2_28", "internal", "4.6-macos-arm64"}) {
    EXPECT_TRUE(catalogue->BinaryDistroEnabled(name)) << name;
  }
  // These are rejected for several reasons: the match is case-sensitive ("Jammy"), jammy has no
  // arm64 image tag, buster has binaries off, and rhel8 and sles15 are not enabled names.
  for (const char* name :
       {"rhel8", "sles15", "buster", "Jammy", "", "4.5-jammy-arm64", "rhel9 (unused alias)"}) {
    EXPECT_FALSE(catalogue->BinaryDistroEnabled(name)) << name;
  }
}

// Every reference, tag and image key names a system (509 keys); the reference
// and the tag of an image share one; rows without images have none.
TEST_F(BuiltInCatalogue, Systems) {
  std::set<std::string> keys;
  for (const auto& [key, references] : defaultImages()) {
    keys.insert(key);
    for (const auto& [reference, release] : references) {
      const SystemRef by_reference = catalogue->GetSystem(reference);
      ASSERT_NE(by_reference, nullptr) << reference;
      // The reference and its tag must give the same shared pointer, not merely equal systems.
      EXPECT_EQ(by_reference, catalogue->GetSystem(DockerTag(reference))) << reference;
      EXPECT_EQ(by_reference->Name, key);
      EXPECT_TRUE(by_reference->RVersion.Equals(release)) << reference;
      EXPECT_FALSE(by_reference->Validate);
      keys.insert(reference);
      keys.insert(DockerTag(reference));
    }
  }
  // Counts image keys, references and tags together; changes to defaultImages move it.
  EXPECT_EQ(keys.size(), 509u);
  for (const std::string& key : keys) {
    EXPECT_NE(catalogue->MustGetSystem(key), nullptr) << key;
  }
  // Keys with no image give null from all three lookups, including the empty key and a case
  // mismatch.
  for (const char* key : {"rhel8", "sles157", "buster", "4.5-rhel8", "", "Jammy"}) {
    EXPECT_EQ(catalogue->GetSystem(key), nullptr) << key;
    EXPECT_EQ(catalogue->MustGetSystem(key), nullptr) << key;
    EXPECT_EQ(catalogue->GetBuildSystem(key), nullptr) << key;
  }

  const SystemRef noble = catalogue->GetSystem("4.5-noble-arm64");
  ASSERT_NE(noble, nullptr);
  // String() joins platform, architecture and the full R release.
  EXPECT_EQ(noble->String(), "linux-ubuntu-24.04_arm64_4.5.0");
  EXPECT_EQ(noble->Tag, "4.5-noble-arm64");
}

// A distribution name stands for its newest x86_64 image (any image for macOS).
TEST_F(BuiltInCatalogue, SystemOfADistributionName) {
  const struct {
    std::string name;
    std::string tag;
  } cases[] = {{"jammy", "4.6-jammy"},       {"focal", "4.5-focal"},    {"opensuse153", "4.2-opensuse153"},
               {"windows", "4.6-win"},       {"noble", "4.6-noble"},    {"rhel10", "4.6-rhel10"},
               {"internal", "internal-r46"}, {"centos7", "4.6-centos7"}};
  for (const auto& c : cases) {
    const SystemRef system = catalogue->GetSystem(c.name);
    ASSERT_NE(system, nullptr) << c.name;
    EXPECT_EQ(system->Tag, c.tag) << c.name;
  }
  const SystemRef macos = catalogue->GetSystem("macos");
  ASSERT_NE(macos, nullptr);
  // Either macOS image is accepted, so the order among macOS images is not pinned by this test.
  EXPECT_THAT(macos->Tag, ::testing::AnyOf("4.6-macos", "4.6-macos-arm64"));
}

// macOS images are built on the jammy image of the same R release.
TEST_F(BuiltInCatalogue, BuildSystems) {
  const SystemRef jammy = catalogue->GetSystem("4.5-jammy");
  ASSERT_NE(jammy, nullptr);
  EXPECT_EQ(catalogue->GetBuildSystem("4.5-macos-arm64"), jammy);
  EXPECT_EQ(catalogue->GetBuildSystem("4.5-macos"), jammy);
  // A full image reference carrying buildImagePrefix resolves like its bare tag.
  EXPECT_EQ(catalogue->GetBuildSystem(fmt::format("{}:4.5-macos-arm64", buildImagePrefix)), jammy);
  // A key that is not macOS falls back to GetSystem.
  EXPECT_EQ(catalogue->GetBuildSystem("4.5-jammy"), jammy);
  // R 3.6 is not offered, yet its macOS image still has a jammy build system with the full 3.6.3
  // release.
  const SystemRef old = catalogue->GetBuildSystem("3.6-macos");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->Tag, "3.6-jammy");
  EXPECT_EQ(old->RVersion.Raw, "3.6.3");
  // The macOS system itself stays what GetSystem answers.
  EXPECT_EQ(catalogue->GetSystem("4.5-macos-arm64")->Name, "macos");
}

// The distribution is lower-cased, non-ASCII letters included. Windows keys ignore the
// architecture, and an Arch whose Set is false adds no suffix.
TEST(DistroIdentifier, PlatformKeys) {
  const struct {
    std::string r_version;
    std::string distribution;
    util::Arch arch;
    std::string key;
  } cases[] = {
      {"4.5", "jammy", kX86_64, "4.5-jammy"},
      {"4.5", "jammy", kUnset, "4.5-jammy"},
      {"4.5", "Jammy", kX86_64, "4.5-jammy"},
      {"4.5", "noble", kArm64, "4.5-noble-arm64"},
      {"4.5", "macos", kArm64, "4.5-macos-arm64"},
      {"4.5", "MacOS", kX86_64, "4.5-macos"},
      {"4.5", "windows", kArm64, "4.5-win"},
      {"4.5", "windows", kUnset, "4.5-win"},
      {"", "Jammy", kUnset, "Jammy"},
      {"", "Jammy", kX86_64, "jammy"},
      {"", "noble", kArm64, "noble-arm64"},
      {"", "macos", kUnset, "-macos"},
      {"", "windows", kUnset, "-win"},
      {"4.5", "noble", util::Arch{.Type = "arm64", .Set = false}, "4.5-noble"},
      {"4.5", "ÜBUNTU", kX86_64, "4.5-übuntu"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DistroIdentifier(c.r_version, c.distribution, c.arch), c.key)
        << c.r_version << " " << c.distribution << " " << c.arch.Type;
  }
}

// What binary selection asks for one cell: is the architecture built for the R
// version and distribution, which key names the cell, and is there a system for it.
TEST_F(BuiltInCatalogue, BinaryCells) {
  // Each case records whether the arch is in SupportedBinArch, the expected key, and the
  // Architecture of the system found for that key.
  const struct {
    std::string r_version;
    std::string distribution;
    util::Arch arch;
    bool supported;
    std::string key;
    std::string system_arch;  // empty: no system for the key
  } cases[] = {
      {"4.5", "jammy", kX86_64, true, "4.5-jammy", "x86_64"},
      {"4.5", "jammy", kArm64, false, "4.5-jammy-arm64", ""},
      {"4.5", "noble", kArm64, true, "4.5-noble-arm64", "arm64"},
      {"4.5", "noble", kX86_64, true, "4.5-noble", "x86_64"},
      {"4.0", "noble", kArm64, false, "4.0-noble-arm64", ""},
      {"4.6", "rhel10", kArm64, true, "4.6-rhel10-arm64", "arm64"},
      {"3.1", "focal", kX86_64, true, "3.1-focal", "x86_64"},
      {"4.6", "focal", kX86_64, false, "4.6-focal", ""},
      {"4.5", "macos", kX86_64, true, "4.5-macos", "x86_64"},
      // macOS binaries are built on x86_64 Linux whatever their own architecture.
      {"4.5", "macos", kArm64, true, "4.5-macos-arm64", "x86_64"},
      {"4.0", "macos", kArm64, false, "4.0-macos-arm64", ""},
      {"4.5", "windows", kX86_64, true, "4.5-win", "x86_64"},
      {"4.5", "windows", kArm64, false, "4.5-win", "x86_64"},
      {"4.5", "rhel8", kX86_64, false, "4.5-rhel8", ""},
      {"4.6", "manylinux_2_28", kArm64, true, "4.6-manylinux_2_28-arm64", "arm64"},
      // The internal images are tagged internal-r<M><m>, not by platform key.
      {"4.6", "internal", kX86_64, true, "4.6-internal", ""},
      {"4.7", "jammy", kX86_64, false, "4.7-jammy", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.r_version, c.distribution, c.arch.Type));
    const auto arches = catalogue->SupportedBinArch(c.r_version, c.distribution);
    // A cell counts as supported when the arch's Type is among the returned architectures.
    EXPECT_EQ(std::ranges::find(arches, c.arch.Type) != arches.end(), c.supported);
    const std::string key = DistroIdentifier(c.r_version, c.distribution, c.arch);
    EXPECT_EQ(key, c.key);
    const SystemRef system = catalogue->GetSystem(key);
    // Windows arm64 is unsupported yet its key still resolves, while internal is supported yet its
    // key finds nothing, so the two checks are independent.
    EXPECT_EQ(system == nullptr, c.system_arch.empty());
    if (system != nullptr) {
      EXPECT_EQ(system->Architecture, c.system_arch);
      // Short() must give back the requested minor version, e.g. a 4.5.0 release gives "4.5".
      EXPECT_EQ(system->RVersion.Short(), c.r_version);
    }
  }
}

// Cases compare as sets, since the returned order is not fixed.
TEST_F(BuiltInCatalogue, SupportedBinArch) {
  const std::vector<std::string> none;
  const struct {
    std::string r_version;
    std::string distribution;
    std::vector<std::string> arches;
  } cases[] = {
      {"4.5", "noble", {"x86_64", "arm64"}},
      {"4.5", "macos", {"x86_64", "arm64"}},
      {"4.5", "windows", {"x86_64"}},
      {"4.5", "rhel8", none},
      {"4.0", "noble", {"x86_64"}},
      {"3.6", "macos", {"x86_64"}},
      {"4.5.0", "jammy", {"x86_64"}},
      {"4.5", "Jammy", none},
      {"abc", "noble", none},  // no digits: R 0.0
      {"", "noble", none},
      {"4.5", "", none},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(catalogue->SupportedBinArch(c.r_version, c.distribution), UnorderedElementsAreArray(c.arches))
        << c.r_version << " " << c.distribution;
  }
  // Both architectures, in this order, when nothing is asked or the R version does not parse.
  EXPECT_THAT(catalogue->SupportedBinArch("", ""), ElementsAre("x86_64", "arm64"));
  EXPECT_THAT(catalogue->SupportedBinArch("4 5", "noble"), ElementsAre("x86_64", "arm64"));
}

TEST_F(BuiltInCatalogue, ValidRVersion) {
  // 4.1 and 3.1 are not offered but are known minor versions, so they pass.
  for (const char* version : {"4.6", "4.2", "4.1", "3.1"}) {
    EXPECT_TRUE(catalogue->ValidRVersion(version)) << version;
  }
  // A patch release, an unknown minor, the empty string and a leading space all fail.
  for (const char* version : {"4.6.0", "4.7", "", "3.0", " 4.6"}) {
    EXPECT_FALSE(catalogue->ValidRVersion(version)) << version;
  }
}

TEST_F(BuiltInCatalogue, MacosPlatforms) {
  const struct {
    std::string r_version;
    std::string arch;
    bool valid;
  } arches[] = {
      {"4.0", "x86_64", true},       {"4.0", "arm64", false}, {"3.6", "arm64", false},
      {"4.5", "arm64", true},        {"4.7", "arm64", true},  {"5.0", "x86_64", true},
      {"3.5", "x86_64", false},      {"", "x86_64", false},   {"4.5", "ppc", false},
      {"4.7 beta", "x86_64", false},
  };
  for (const auto& c : arches) {
    EXPECT_EQ(catalogue->IsValidMacOSArch(c.r_version, c.arch), c.valid) << c.r_version << " " << c.arch;
  }

  // The arch column is what MacOSArch should return; kUnset means the platform is not listed for
  // that R version.
  const struct {
    std::string platform;
    std::string r_version;
    util::Arch arch;
    bool valid;
  } platforms[] = {
      {"", "4.1", kX86_64, true},
      {"big-sur-arm64", "4.1", kArm64, true},
      {"sonoma-arm64", "4.7", kArm64, true},
      {"big-sur-arm64", "5.0", kUnset, false},
      {"el-capitan", "3.6", kX86_64, true},
      {"el-capitan", "4.5", kUnset, false},
      {"anything", "3.1", kUnset, true},  // 3.1 has no macOS platforms
      {"", "4.5", kUnset, true},
  };
  for (const auto& c : platforms) {
    SCOPED_TRACE(c.platform + " " + c.r_version);
    EXPECT_EQ(catalogue->MacOSArch(c.platform, c.r_version), c.arch);
    EXPECT_EQ(catalogue->IsValidMacOSPlatform(c.platform, c.r_version), c.valid);
  }
}

// Configured names limit only what counts as enabled for binaries.
TEST(NewDistroList, ConfiguredNamesLimitWhatIsEnabled) {
  const auto two = NewDistroList({"jammy", "noble"});
  EXPECT_THAT(names(two->BinariesEnabled()), ElementsAre("jammy", "noble"));
  for (const char* name : {"jammy", "4.5-jammy", "noble", "4.5-noble-arm64"}) {
    EXPECT_TRUE(two->BinaryDistroEnabled(name)) << name;
  }
  // "all" is not itself a name, and unconfigured rows and their tags are refused.
  for (const char* name : {"focal", "4.5-focal", "windows", "4.6-win", "all"}) {
    EXPECT_FALSE(two->BinaryDistroEnabled(name)) << name;
  }
  // Systems and the Linux list still cover every row.
  EXPECT_EQ(two->LinuxDistributions(), NewDistroList({"all"})->LinuxDistributions());
  EXPECT_NE(two->GetSystem("4.5-focal"), nullptr);
  EXPECT_NE(two->GetBuildSystem("4.5-macos"), nullptr);

  // "all" enables everything only when it is the sole name.
  EXPECT_THAT(names(NewDistroList({"all", "jammy"})->BinariesEnabled()), ElementsAre("jammy"));
  EXPECT_THAT(NewDistroList({})->BinariesEnabled(), IsEmpty());
  // The built-in rows are not touched by a catalogue.
  EXPECT_TRUE(std::ranges::find(defaultDistros(), "focal", &Distro::Name)->BinariesEnabled);
}

TEST(UniqueBinaryDistros, OneRowPerBinaryName) {
  // Builds a row with binaries on and not hidden unless told otherwise.
  const auto row = [](std::string name, std::string binary_url, bool binaries = true, bool hidden = false) {
    Distro distro;
    distro.Name = std::move(name);
    distro.BinaryUrl = std::move(binary_url);
    distro.BinariesEnabled = binaries;
    distro.Hidden = hidden;
    return distro;
  };
  const std::vector<Distro> rows{
      row("rhel9", "rhel9"),
      row("rhel9-alias", "rhel9"),
      row("hidden", "hidden", true, true),
      row("off", "off", false),
      row("macos", ""),
      row("windows", ""),
      row("nameless", ""),
      row("windows", "w2"),
      row("sles157", "opensuse156"),
  };
  const auto unique = UniqueBinaryDistros(rows);
  // Hidden rows and rows with binaries off are dropped, and so is the nameless row with an empty
  // binary name. rhel9-alias shares rhel9's binary name and loses to the earlier row, and sles157
  // stays under opensuse156.
  EXPECT_THAT(names(unique), UnorderedElementsAre("rhel9", "macos", "windows", "sles157"));
  // The later windows row replaced the earlier one.
  EXPECT_EQ(std::ranges::find(unique, "windows", &Distro::Name)->BinaryUrl, "w2");
  // Names are sorted; the windows entry stays "windows" even though the kept row's BinaryUrl is
  // "w2".
  EXPECT_THAT(UniqueDistroBinaryUrl(rows), ElementsAre("macos", "opensuse156", "rhel9", "windows"));
}

}  // namespace
}  // namespace distros
