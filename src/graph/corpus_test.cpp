// The graph's one-pass dependency parser against the DESCRIPTION model's entry
// parser, over the dependency fields of real CRAN DESCRIPTION files: both must
// read every entry to the same name, operator and version.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "description/description.hpp"
#include "graph/dependency.hpp"
#include "module_source_dir.hpp"
#include "testsupport/files.hpp"

namespace graph {
namespace {

std::string operatorText(const description::Package& package) {
  static constexpr std::string_view kTexts[] = {"==", ">", ">=", "<", "<="};
  // An entry with a bare version has code 0 but no operator text in the graph.
  return package.Operator.Valid ? std::string(kTexts[package.Operator.Int16]) : "";
}

TEST(Corpus, DependencyParsersAgree) {
  const auto dir = std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "../../tests/fixtures/description";
  size_t files = 0;
  size_t compared = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    ++files;
    const description::ParsedFieldSet fields =
        description::ParseDepsWithSystemReqs(testsupport::ReadFile(file.path()));
    for (const std::string_view field :
         {fields.Depends(), fields.Imports(), fields.Suggests(), fields.LinkingTo(), fields.Enhances()}) {
      const std::vector<RDependency> entries = Dependencies(field, false).entries;
      size_t index = 0;
      size_t start = 0;
      while (start <= field.size()) {
        const size_t comma = std::min(field.find(',', start), field.size());
        const std::string_view piece = field.substr(start, comma - start);
        start = comma + 1;
        const std::string_view trimmed = core::trim_space(piece);
        if (trimmed.empty()) {
          continue;
        }
        auto package = description::UnmarshalPackage(trimmed);
        ASSERT_TRUE(package.has_value()) << file.path() << ": " << package.error().message();
        ASSERT_LT(index, entries.size()) << file.path();
        const RDependency& entry = entries[index++];
        SCOPED_TRACE(::testing::Message() << file.path() << ": " << trimmed);
        EXPECT_EQ(entry.Name, package->Name);
        EXPECT_EQ(entry.Version, package->Version.Raw);
        if (!entry.Operator.empty() || package->Operator.Int16 != 0) {
          EXPECT_EQ(entry.Operator, operatorText(*package));
        }
        ++compared;
      }
      EXPECT_EQ(index, entries.size()) << file.path();
    }
  }
  EXPECT_GE(files, 30u);
  EXPECT_GE(compared, 300u);
}

}  // namespace
}  // namespace graph
