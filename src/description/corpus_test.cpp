// DESCRIPTION files of real CRAN packages (as Debian's r-cran-* packages
// install them) read whole, with their dependency fields and licences checked
// against what a reader of the files finds in them.
#include <filesystem>

#include <gtest/gtest.h>

#include "description/description.hpp"
#include "module_source_dir.hpp"
#include "store/storetypes/licenses/licenses.hpp"
#include "testsupport/files.hpp"

namespace description {
namespace {

using Entries = std::vector<std::string>;

struct Expected {
  std::string_view package;
  std::string_view license;
  std::vector<std::string> spdx;
  Entries depends;
  Entries imports;
  Entries linking_to;
};

// Found relative to the module source directory macro, so the result does not depend on the
// working directory.
const std::filesystem::path& corpusDir() {
  static const std::filesystem::path dir =
      std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "../../tests/fixtures/description";
  return dir;
}

// Each entry as "name", or "name op version" for a constrained one.
Entries entries(std::string_view field) {
  Entries out;
  size_t start = 0;
  // Using <= lets a field with no trailing comma still yield its last piece. For "a, b" the pieces
  // are "a" and " b"; an empty field yields one empty piece, which is skipped, giving an empty
  // list.
  while (start <= field.size()) {
    const size_t comma = std::min(field.find(',', start), field.size());
    std::string_view piece = field.substr(start, comma - start);
    start = comma + 1;
    // Only spaces and newlines are stripped, and only at the front; the parser gets the rest as
    // written.
    piece.remove_prefix(std::min(piece.find_first_not_of(" \n"), piece.size()));
    if (piece.empty()) {
      continue;
    }
    auto package = UnmarshalPackage(piece);
    if (!package) {
      ADD_FAILURE() << package.error().message();
      continue;
    }
    if (!package->Operator.Valid) {
      out.push_back(package->Name);
      continue;
    }
    // The operator's number indexes this table, so the order must match the numbering of the
    // parsed operator; "R (>= 3.0)" becomes "R >= 3.0".
    static constexpr std::string_view kOps[] = {"==", ">", ">=", "<", "<="};
    out.push_back(
        fmt::format("{} {} {}", package->Name, kOps[package->Operator.Int16], package->Version.Raw));
  }
  return out;
}

const std::vector<std::string> kMIT = {"MIT"};
const std::vector<std::string> kGPL2OrLater = {"GPL-2.0-or-later"};
const std::vector<std::string> kGPL2OrGPL3 = {"GPL-2.0-only", "GPL-3.0-only"};

// Must list exactly the files in the fixture directory, as EveryFileIsInTheTable checks; LinkingTo
// is empty except for plyr and reshape2.
const Expected kCorpus[] = {
    {"R6", "MIT + file LICENSE", kMIT, {"R >= 3.0"}, {}, {}},
    {"Rcpp", "GPL (>= 2)", kGPL2OrLater, {}, {"methods", "utils"}, {}},
    {"base64enc", "GPL-2 | GPL-3", kGPL2OrGPL3, {"R >= 2.9.0"}, {}, {}},
    {"bit", "GPL-2 | GPL-3", kGPL2OrGPL3, {"R >= 2.9.2"}, {}, {}},
    {"bit64",
     "GPL-2 | GPL-3",
     kGPL2OrGPL3,
     {"R >= 3.0.1", "bit >= 4.0.0", "utils", "methods", "stats"},
     {},
     {}},
    {"cli", "MIT + file LICENSE", kMIT, {"R >= 3.4"}, {"utils"}, {}},
    {"crayon", "MIT + file LICENSE", kMIT, {}, {"grDevices", "methods", "utils"}, {}},
    {"curl", "MIT + file LICENSE", kMIT, {"R >= 3.0.0"}, {}, {}},
    {"data.table", "MPL-2.0 | file LICENSE", {"MPL-2.0", "Unknown"}, {"R >= 3.1.0"}, {"methods"}, {}},
    {"digest", "GPL (>= 2)", kGPL2OrLater, {"R >= 3.3.0"}, {"utils"}, {}},
    {"ellipsis", "MIT + file LICENSE", kMIT, {"R >= 3.2"}, {"rlang >= 0.3.0"}, {}},
    {"fansi", "GPL-2 | GPL-3", kGPL2OrGPL3, {"R >= 3.1.0"}, {"grDevices", "utils"}, {}},
    {"fastmap", "MIT + file LICENSE", kMIT, {}, {}, {}},
    {"glue", "MIT + file LICENSE", kMIT, {"R >= 3.4"}, {"methods"}, {}},
    {"htmltools",
     "GPL (>= 2)",
     kGPL2OrLater,
     {"R >= 2.14.1"},
     {"utils", "digest", "grDevices", "base64enc", "rlang >= 0.4.10", "fastmap >= 1.1.0", "ellipsis"},
     {}},
    {"jsonlite", "MIT + file LICENSE", kMIT, {"methods"}, {}, {}},
    {"lattice",
     "GPL (>= 2)",
     kGPL2OrLater,
     {"R >= 3.0.0"},
     {"grid", "grDevices", "graphics", "stats", "utils"},
     {}},
    {"lifecycle", "MIT + file LICENSE", kMIT, {"R >= 3.4"}, {"cli >= 3.4.0", "glue", "rlang >= 1.0.6"}, {}},
    {"littler", "GPL (>= 2)", kGPL2OrLater, {}, {}, {}},
    {"magrittr", "MIT + file LICENSE", kMIT, {"R >= 3.4.0"}, {}, {}},
    {"mime", "GPL", {"GPL-2.0-only", "GPL-3.0-only"}, {}, {"tools"}, {}},
    {"pillar",
     "MIT + file LICENSE",
     kMIT,
     {},
     {"cli >= 2.3.0", "fansi", "glue", "lifecycle", "rlang >= 1.0.2", "utf8 >= 1.1.0", "utils",
      "vctrs >= 0.3.8"},
     {}},
    {"pkgKitten", "GPL (>= 2)", kGPL2OrLater, {}, {}, {}},
    {"pkgconfig", "MIT + file LICENSE", kMIT, {}, {"utils"}, {}},
    {"plyr", "MIT + file LICENSE", kMIT, {"R >= 3.1.0"}, {"Rcpp >= 0.11.0"}, {"Rcpp"}},
    {"reshape2", "MIT + file LICENSE", kMIT, {"R >= 3.1"}, {"plyr >= 1.8.1", "Rcpp", "stringr"}, {"Rcpp"}},
    {"rlang", "MIT + file LICENSE", kMIT, {"R >= 3.4.0"}, {"utils"}, {}},
    {"stats", "Part of R 4.2.2", {"Unknown"}, {}, {"utils", "grDevices", "graphics"}, {}},
    {"stringi", "file LICENSE", {"Unknown"}, {"R >= 3.1"}, {"tools", "utils", "stats"}, {}},
    {"stringr",
     "MIT + file LICENSE",
     kMIT,
     {"R >= 3.3"},
     {"cli", "glue >= 1.6.1", "lifecycle >= 1.0.3", "magrittr", "rlang >= 1.0.0", "stringi >= 1.5.3",
      "vctrs"},
     {}},
    {"tibble",
     "MIT + file LICENSE",
     kMIT,
     {"R >= 3.1.0"},
     {"fansi >= 0.4.0", "lifecycle >= 1.0.0", "magrittr", "methods", "pillar >= 1.7.0", "pkgconfig",
      "rlang >= 1.0.2", "utils", "vctrs >= 0.3.8"},
     {}},
    {"utf8", "Apache License (== 2.0) | file LICENSE", {"Apache-2.0", "Unknown"}, {"R >= 2.10"}, {}, {}},
    {"vctrs",
     "MIT + file LICENSE",
     kMIT,
     {"R >= 3.3"},
     {"cli >= 3.4.0", "glue", "lifecycle >= 1.0.3", "rlang >= 1.0.6"},
     {}},
    {"withr", "MIT + file LICENSE", kMIT, {"R >= 3.2.0"}, {"graphics", "grDevices", "stats"}, {}},
    {"xml2", "MIT + file LICENSE", kMIT, {"R >= 3.1.0"}, {"methods"}, {}},
    {"yaml", "BSD_3_clause + file LICENSE", {"BSD-3-Clause"}, {}, {}, {}},
    {"zoo",
     "GPL-2 | GPL-3",
     kGPL2OrGPL3,
     {"R >= 3.1.0", "stats"},
     {"utils", "graphics", "grDevices", "lattice >= 0.20-27"},
     {}},
};

// Every file must have a row and the counts must match. Since the rows' package names are
// distinct, the table and the directory then agree one to one.
TEST(Corpus, EveryFileIsInTheTable) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpusDir())) {
    ++files;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::ranges::any_of(kCorpus, [&](const Expected& e) { return e.package == name; })) << name;
  }
  EXPECT_EQ(files, std::size(kCorpus));
}

TEST(Corpus, DescriptionsParse) {
  for (const Expected& want : kCorpus) {
    SCOPED_TRACE(want.package);
    // An empty read counts as a failure, so a missing fixture cannot pass against its
    // expectations.
    const std::string text = testsupport::ReadFile(corpusDir() / want.package);
    ASSERT_FALSE(text.empty());
    DescriptionPlain plain;
    ASSERT_TRUE(plain.CleanUnmarshal(text).has_value());
    EXPECT_EQ(plain.Package, want.package);
    EXPECT_FALSE(plain.Version.empty());
    EXPECT_EQ(plain.License, want.license);
    EXPECT_EQ(entries(plain.Depends), want.depends);
    EXPECT_EQ(entries(plain.Imports), want.imports);
    EXPECT_EQ(entries(plain.LinkingTo), want.linking_to);
    // Examples of the mapping: "GPL" gives both GPL-2.0-only and GPL-3.0-only, and "file LICENSE"
    // alone or "Part of R 4.2.2" gives "Unknown".
    EXPECT_EQ(licenses::StandardizeLicenseR(plain.License), want.spdx);

    // The one-pass reader of the graph agrees with the general reader.
    const ParsedFieldSet fields = ParseDepsWithSystemReqs(text);
    EXPECT_EQ(entries(fields.Depends()), want.depends);
    EXPECT_EQ(entries(fields.Imports()), want.imports);
    EXPECT_EQ(fields.License(), want.license);

    // Date/Publication is optional in the fixtures; when it is present, it must parse to a valid
    // value.
    if (!plain.DatePublication.empty()) {
      auto published = plain.ParseDatePublication();
      EXPECT_TRUE(published.has_value() && published->Valid) << plain.DatePublication;
    }
  }
}

}  // namespace
}  // namespace description
