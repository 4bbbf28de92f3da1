#include "rsf/internal/testfiles/testfiles.hpp"

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "rsf/reader/open.hpp"

namespace rsf::testing {

core::Result<SnapshotReaderSettings> OpenBytes(std::string_view bytes, std::string_view index_key) {
  // Named by the bytes, so that readers of the same bytes name the same file in their errors.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      fmt::format("rsf-test-{}-{:016x}.rsf", ::getpid(), std::hash<std::string_view>()(bytes));
  CORE_ASSIGN_OR_RETURN(auto sink, rsfformat::FileSink::Create(path));
  CORE_TRY(sink.Write(bytes));
  CORE_TRY(sink.Close());
  auto settings = OpenSnapshotFile(path, index_key);
  std::filesystem::remove(path);  // the mapping stays
  return settings;
}

}  // namespace rsf::testing
