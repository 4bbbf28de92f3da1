/*
 * Checks the platform key of a binary cell and the order and repeat removal of sortWarnings, using
 * cells built from parsed R versions. Each expectation pins an exact key text or an exact sorted
 * sequence, so changes to the key format or to the sort fields show up here.
 */
#include "cmd/zelv-offline-downloader/selector/warnings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/print_warning.hpp"

namespace selector {
namespace {

using ::testing::ElementsAre;

Platform Cell(std::string r, std::string distro, std::string arch) {
  return {.RVersion = *util::ParseNewVersion(r), .Distro = std::move(distro), .Arch = std::move(arch)};
}

TEST(PlatformKey, CellsAndTheZeroPlatform) {
  // Only major and minor of the R version reach the key. An x86_64 cell gets no architecture
  // suffix, while aarch64 becomes "arm64"; the distro is lower-cased and "windows" becomes "win".
  EXPECT_EQ(Cell("4.5.1", "jammy", "x86_64").Key(), "4.5-jammy");
  EXPECT_EQ(Cell("4.5", "Jammy", "aarch64").Key(), "4.5-jammy-arm64");
  EXPECT_EQ(Cell("4.4", "windows", "").Key(), "4.4-win");
  // An architecture that does not parse counts as unset.
  EXPECT_EQ(Cell("4.4", "noble", "sparc").Key(), "4.4-noble");
  EXPECT_EQ(Platform{}.Key(), Platform{}.Key());
  // The zero Platform's key is fixed but still differs from a real cell at R 0.0, so platform-less
  // warnings never merge with that cell's.
  EXPECT_NE(Platform{}.Key(), Cell("0.0", "jammy", "").Key());
}

TEST(SortWarnings, RemovesRepeatsAndOrdersByKindThenFields) {
  const Warning jammy{WarningKind::NoBinary, "b", "1.0", Cell("4.5", "jammy", "x86_64")};
  const Warning noble{WarningKind::NoBinary, "b", "1.0", Cell("4.5", "noble", "x86_64")};
  const Warning older{WarningKind::NoBinary, "b", "0.9", Cell("4.5", "noble", "x86_64")};
  const Warning cran_z{WarningKind::MissingCRANDependency, "z"};
  const Warning unavailable{WarningKind::RequestedUnavailable, "a"};
  const Warning not_found_b{WarningKind::RequestedNotFound, "b"};
  const Warning not_found_B{WarningKind::RequestedNotFound, "B"};
  const Warning missing{WarningKind::MissingDependency, "m"};
  // Trace: NoBinary (kind 0) comes first, ordered by version ("0.9" before "1.0") and then by key
  // (jammy before noble). Then come kinds 2, 3, 4 and 5. Byte order puts "B" before "b". The
  // repeated noble, missing and cran_z warnings each appear once.
  EXPECT_THAT(sortWarnings({cran_z, unavailable, noble, missing, not_found_b, jammy, missing, not_found_B,
                            older, noble, cran_z}),
              ElementsAre(older, jammy, noble, missing, not_found_B, not_found_b, unavailable, cran_z));
  EXPECT_TRUE(sortWarnings({}).empty());
}

}  // namespace
}  // namespace selector
