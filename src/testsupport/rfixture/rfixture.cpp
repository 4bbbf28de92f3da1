/*
 * Builds package graphs from records by writing them to temporary snapshot files and reading those
 * back with the CRAN and Bioconductor sources.
 */
#include "testsupport/rfixture/rfixture.hpp"

#include <atomic>

namespace rsfgraph::testing {

std::filesystem::path TempFile::NewPath() {
  // Shared by every TempFile and atomic, so threads never draw the same number; the process id
  // keeps parallel test processes apart.
  static std::atomic<int> counter = 0;
  return std::filesystem::temp_directory_path() / fmt::format("graph-test-{}-{}.rsf", ::getpid(), counter++);
}

std::shared_ptr<graph::RepoGraphR> Load(const std::vector<rsftypes::FullPackageRecord>& records,
                                        int threads) {
  const TempFile file(records);
  auto graph = CRANSource{.threads = threads}.BuildRepoGraphFromFile(file.path());
  EXPECT_TRUE(graph.has_value()) << graph.error().message();
  // A failed build has already been recorded as a test failure, so the caller just gets nullptr.
  return graph.value_or(nullptr);
}

std::shared_ptr<graph::RepoGraphR> LoadBioc(const std::vector<rsftypes::FullPackageRecordWithRepo>& bioc,
                                            const std::vector<rsftypes::FullPackageRecord>& cran) {
  const TempFile bioc_file(bioc);
  const TempFile cran_file(cran);
  auto cran_reader = newCRANSnapshotReader(cran_file.path());
  EXPECT_TRUE(cran_reader.has_value()) << cran_reader.error().message();
  if (!cran_reader) return nullptr;
  auto graph = BiocSource{.cranReader = cran_reader->get()}.BuildRepoGraphFromFile(bioc_file.path());
  EXPECT_TRUE(graph.has_value()) << graph.error().message();
  return graph.value_or(nullptr);
}

}  // namespace rsfgraph::testing
