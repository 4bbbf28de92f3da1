// Fuzz target for the agreement of the all-snapshot streams: on any bytes, the
// sequential stream and the parallel one deliver the same values and end the
// same way, with the same error; a disagreement aborts. Built with libFuzzer by
// scripts/fuzz; the tests run it over the seed corpus in testdata/fuzz-corpus.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rsf/cran/cran_reader.hpp"
#include "rsf/reader/open.hpp"

namespace {

// A file in memory holding `bytes`, named by a path that opens it.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("rsf-streams-fuzz", MFD_CLOEXEC)) {
    if (fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Empty when the file could not be made.
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

struct Settings {
  bool repo = false;
  bool archived = false;
  std::string pin;
};

// A reader of the file without a record index: the streams need none.
std::unique_ptr<rsf::CRANSnapshotReader> open(const std::string& path, const Settings& settings) {
  auto opened = rsf::OpenSnapshotFile(path);
  if (!opened) return nullptr;
  opened->hasRepo = settings.repo;
  opened->pin = settings.pin;
  auto reader = std::make_unique<rsf::CRANSnapshotReader>();
  if (!reader->Init(*std::move(opened))) return nullptr;
  return reader;
}

void agree(bool agreed, const char* what, const Settings& settings) {
  if (agreed) return;
  std::fprintf(stderr,
               "the sequential and the parallel stream disagree on %s (repo %d, archived %d, pin \"%s\")\n",
               what, settings.repo, settings.archived, settings.pin.c_str());
  std::abort();
}

std::string verdict(const core::Status& status) {
  return status ? "success" : "error: " + status.error().message();
}

// The parallel stream's values are valid only while it is at their record, so
// each is compared as it is delivered, with the sequential stream's, which
// stay valid as long as their reader.
void compareStreams(const std::string& path, const Settings& settings) {
  auto sequential_reader = open(path, settings);
  auto parallel_reader = open(path, settings);
  if (sequential_reader == nullptr || parallel_reader == nullptr) return;
  auto sequential = settings.archived ? sequential_reader->PackagesAllSnapshotsWithArchived(1)
                                      : sequential_reader->PackagesAllSnapshots(1);
  std::vector<rsf::WithSnapshot> values;
  while (const rsf::WithSnapshot* value = sequential.Next()) values.push_back(*value);
  auto parallel = settings.archived ? parallel_reader->PackagesAllSnapshotsParallelWithArchived(1, 2)
                                    : parallel_reader->PackagesAllSnapshotsParallel(1, 2);
  std::size_t delivered = 0;
  while (const rsf::WithSnapshot* value = parallel.Next()) {
    agree(delivered < values.size() && *value == values[delivered], "a value", settings);
    ++delivered;
  }
  agree(delivered == values.size(), "the number of values", settings);
  if (verdict(parallel.Err()) != verdict(sequential.Err())) {
    std::fprintf(stderr, "sequential: %s\nparallel: %s\n", verdict(sequential.Err()).c_str(),
                 verdict(parallel.Err()).c_str());
    agree(false, "the end", settings);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file(std::string_view(reinterpret_cast<const char*>(data), size));
  if (file.Path().empty()) return 0;
  // Any two settings take all their combinations over these four runs: each
  // run starts a parallel stream's threads and memory, which cost the most. A
  // pin makes both streams skip the newer elements of every record.
  const Settings runs[] = {
      {false, false, ""}, {true, true, ""}, {false, true, "20200110"}, {true, false, "20200110"}};
  for (const Settings& settings : runs) compareStreams(file.Path(), settings);
  return 0;
}
