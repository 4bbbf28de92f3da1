// The built-in defaults of the whole record, as a listing checked against
// testdata/defaults.golden. Run with ZELV_UPDATE_GOLDEN=1 to rewrite the file
// after an intended change, and review the difference.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "buildinfo/buildinfo.hpp"
#include "config/configuration.hpp"
#include "internal/descriptors.hpp"
#include "internal/key_desc.hpp"
#include "module_source_dir.hpp"

namespace config {
namespace {

// The golden file sits in the source tree, so an update run rewrites the checked-in copy.
const std::filesystem::path kGolden = std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata/defaults.golden";

// Builds a listing line's trailing comment. The first item opens it with "  ; " and later items
// follow after a space. For example, flags {"a","b"} with documented default "5" give "  ; a b
// documented default: 5", and no flags and no default give the empty text.
std::string annotations(const std::vector<std::string_view>& flags, std::optional<std::string_view> documented) {
  std::string text;
  for (const std::string_view flag : flags) {
    text += text.empty() ? "  ; " : " ";
    text += flag;
  }
  if (documented) {
    text += text.empty() ? "  ; " : " ";
    text += fmt::format("documented default: {}", *documented);
  }
  return text;
}

// Every key of a structure with its value, flags and documented default; keys of
// embedded structures in place.
void listStruct(const gcfgenv::StructDesc& desc, const void* owner, std::string& out) {
  // An embedded structure recurses on its own storage, so its keys appear flat among the parent's.
  for (const gcfgenv::FieldDesc& field : desc.fields) {
    if (field.embedded != nullptr) {
      listStruct(*field.embedded, field.access(const_cast<void*>(owner)), out);
      continue;
    }
    // Only the ini tag's part before the first comma is the key name; with an empty tag the field
    // name is used.
    const std::string_view ini = field.ini.substr(0, field.ini.find(','));
    out += fmt::format("{} = {}{}\n", ini.empty() ? field.name : ini,
                       field.ops->show(field.access(const_cast<void*>(owner))),
                       annotations(flagNames(field), field.TagValue(kDocumentedDefaultTag)));
  }
}

std::string listing(const Configuration& config) {
  std::string out;
  for (const gcfgenv::SectionDesc& section : configurationDesc().sections) {
    void* target = section.access(const_cast<Configuration*>(&config));
    const bool internal = section.TagValue("internal") == "true";
    const std::string tags = internal ? "  ; internal" : "";
    if (!section.named()) {
      out += fmt::format("\n[{}]{}\n", section.name, tags);
      listStruct(*section.record, target, out);
      continue;
    }
    const std::vector<std::string> names = section.subsections->names(target);
    // A named section without subsections still gets a placeholder header, so a change in that
    // count shows in the golden comparison.
    if (names.empty()) {
      out += fmt::format("\n[{} \"*\"]  ; {}no subsections\n", section.name, internal ? "internal, " : "");
    }
    for (const std::string& name : names) {
      out += fmt::format("\n[{} \"{}\"]{}\n", section.name, name, tags);
      listStruct(*section.record, section.subsections->find(target, name), out);
    }
  }
  return out;
}

// The values that depend on the build or the machine, as placeholders.
std::string portable(std::string text) {
  // Each search resumes past the inserted text, so a placeholder containing the searched text
  // cannot make the loop repeat forever.
  const auto replace = [&text](std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace(buildinfo::kDefaultBaseURL, "${BASE_URL}");
  // The version is replaced only where it appears quoted, so the same digits in other values stay
  // as they are.
  replace(fmt::format("\"{}\"", buildinfo::kVersion), "\"${VERSION}\"");
  return text;
}

TEST(DefaultsTest, MatchTheGoldenListing) {
  ::setenv("TMPDIR", "/tmp", 1);
  ::unsetenv("HALVERN_WY_KUBE_TOKEN");
  // The listing is built after the environment is pinned, so it does not vary with the caller's
  // TMPDIR or token variable.
  const std::string got = portable(listing(NewDefaultConfiguration()));
  // With the update variable set, the file is written before it is read back, so the comparison
  // then passes against the fresh listing.
  if (std::getenv("ZELV_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGolden, std::ios::binary) << got;
  }
  std::ifstream in(kGolden, std::ios::binary);
  ASSERT_TRUE(in) << kGolden << " is missing; run with ZELV_UPDATE_GOLDEN=1";
  const std::string want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(got, want);
}

// Section names must be unique across the record and key names unique within a section. Every key
// that is not an embedded structure needs non-empty help text.
TEST(DefaultsTest, EveryKeyIsDescribedOnce) {
  std::set<std::string_view> sections;
  for (const gcfgenv::SectionDesc& section : configurationDesc().sections) {
    EXPECT_TRUE(sections.insert(section.name).second) << section.name;
    std::set<std::string_view> keys;
    for (const gcfgenv::FieldDesc& field : section.record->fields) {
      EXPECT_TRUE(keys.insert(field.name).second) << section.name << "." << field.name;
      EXPECT_TRUE(field.embedded != nullptr || field.TagValue(kHelpTag).value_or("") != "")
          << section.name << "." << field.name << " has no help text";
    }
  }
}

}  // namespace
}  // namespace config
