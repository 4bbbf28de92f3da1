/*
 * Checks that the catalogue starts as the "all" list and that a replacement is returned afterwards
 * while a pointer taken earlier keeps the old list.
 */
#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"

#include <gtest/gtest.h>

namespace cmd {
namespace {

TEST(Catalogue, BuiltInUntilReplacedAndHeldCopiesStay) {
  const auto built_in = Catalogue();
  ASSERT_NE(built_in, nullptr);
  EXPECT_EQ(built_in->BinariesEnabled().size(), distros::NewDistroList({"all"})->BinariesEnabled().size());

  const std::shared_ptr<const distros::DistroList> replacement = distros::NewDistroList({"jammy"});
  ReplaceCatalogue(replacement);
  EXPECT_EQ(Catalogue(), replacement);
  EXPECT_GT(built_in->BinariesEnabled().size(), replacement->BinariesEnabled().size())
      << "a held catalogue does not change";

  // The catalogue is process-wide, so the built-in one is restored for the tests that run after
  // this one.
  ReplaceCatalogue(built_in);
}

}  // namespace
}  // namespace cmd
