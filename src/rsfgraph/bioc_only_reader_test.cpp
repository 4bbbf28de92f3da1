// A CRAN graph whose second source is the software repository of a
// Bioconductor file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/bioc_only_reader.hpp"
#include "testsupport/rfixture/rfixture.hpp"

namespace rsfgraph {
namespace {

using testing::At;
using testing::File;
using ::testing::IsEmpty;
using testing::Package;
using ::testing::UnorderedElementsAre;

// Builds a CRAN graph with a Bioconductor reader attached, then checks that only records whose
// repo is exactly "bioc" become nodes of source 2.
TEST(BiocOnlyReader, SecondSourceHoldsOnlyTheSoftwareRepository) {
  using Bioc = rsftypes::FullPackageRecordWithRepo;
  const testing::TempFile cran(std::vector<rsftypes::FullPackageRecord>{
      Package("cranpkg", {At("20240101", {File("1.0", "Imports: soft")})})});
  // Only "soft" has BiocRepo equal to "bioc". "Soft" with "BIOC" shows the match is
  // case-sensitive, and the third At argument of "soft" lists an archived version.
  const testing::TempFile bioc(std::vector<Bioc>{
      Package<Bioc>("soft", {At("20240101", {File("1.0")}, {"0.9"})}, "bioc"),
      Package<Bioc>("annot", {At("20240101", {File("1.0")})}, "data/annotation"),
      Package<Bioc>("nobioc", {At("20240101", {File("1.0")})}, ""),
      Package<Bioc>("Soft", {At("20240101", {File("1.0")})}, "BIOC"),
  });
  auto cran_reader = newCRANSnapshotReader(cran.path());
  ASSERT_OK(cran_reader);
  auto bioc_reader = newBiocSnapshotReader(bioc.path());
  ASSERT_OK(bioc_reader);

  // The CRAN file becomes source 1 and the filtered Bioconductor records become source 2, as the
  // lookups below rely on.
  auto graph = CRANSource{.biocReader = bioc_reader->get()}.BuildRepoGraph(**cran_reader);
  ASSERT_OK(graph);
  const graph::SourceGraph& second = *(*graph)->Sources().at(2);
  std::vector<std::string_view> names;
  for (const auto& [name, tree] : second.Packages()) names.push_back(name);
  EXPECT_THAT(names, UnorderedElementsAre("soft"));
  // The archived versions the record lists are not loaded.
  EXPECT_THAT(second.archivedFilesAt("soft", graph::kLatestSnapshot).first, IsEmpty());

  // The CRAN package resolves its dependency in the second source.
  const graph::SourceSnapshot pins[] = {{(*graph)->Sources().at(1), graph::kLatestSnapshot},
                                        {(*graph)->Sources().at(2), graph::kLatestSnapshot}};
  // The closure walks both pins. cranpkg's "Imports: soft" finds no node in source 1 and resolves
  // in source 2.
  auto closure = (*graph)->TransitiveReqs({}, "cranpkg", graph::ClosureOptions(), pins);
  ASSERT_OK(closure);
  std::vector<std::string_view> reached;
  for (const auto& entry : *closure) reached.push_back(entry.Meta.Name);
  EXPECT_THAT(reached, UnorderedElementsAre("cranpkg", "soft"));

  // Every other operation answers for the whole file.
  auto whole = newBiocSnapshotReader(bioc.path());
  ASSERT_OK(whole);
  // Only PackagesAllSnapshots is filtered. PackagesCount and Snapshots still see all four records
  // of the file.
  internal::biocOnlyReader only(**whole);
  EXPECT_EQ(only.PackagesCount(), 4);
  auto snapshots = only.Snapshots();
  ASSERT_OK(snapshots);
  ASSERT_EQ(snapshots->size(), 1u);
  // All four packages first appear at 20240101, so the one snapshot reports four additions.
  EXPECT_EQ((*snapshots)[0].Adds, 4);
}

TEST(BiocOnlyReader, ClosingTheReaderEndsTheStream) {
  using Bioc = rsftypes::FullPackageRecordWithRepo;
  const testing::TempFile bioc(std::vector<Bioc>{
      Package<Bioc>("one", {At("20240101", {File("1.0")})}, "bioc"),
      Package<Bioc>("skipped", {At("20240101", {File("1.0")})}, "data/experiment"),
      Package<Bioc>("two", {At("20240101", {File("1.0")})}, "bioc"),
  });
  auto reader = newBiocSnapshotReader(bioc.path());
  ASSERT_OK(reader);
  internal::biocOnlyReader only(**reader);
  // The stream is pulled lazily through BiocOnly::Produce, so nothing is read until Next is
  // called.
  auto stream = only.PackagesAllSnapshots(2);
  auto first = stream.Next();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Package.Name, "one");
  // The reader is closed after one record, while "two" is still unread in the wrapped stream.
  ASSERT_OK(only.Close());
  EXPECT_EQ(stream.Next(), nullptr);
  // The end is reported through Err as ReaderReaped, not as a normal end of data. The filter
  // passes the wrapped stream's error on unchanged.
  EXPECT_THAT(stream.Err(), core::testing::IsError(rsf::ReaderReaped()));
}

}  // namespace
}  // namespace rsfgraph
