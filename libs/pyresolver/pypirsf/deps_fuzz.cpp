// Fuzz target for the dependency data of PyPI snapshot files: any bytes, read as
// a snapshot file and as a single blob, give data or an error, never a crash, a
// hang or a read out of bounds. Built with libFuzzer by scripts/fuzz;
// the tests run it over the seed corpus in testdata/fuzz-corpus.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pyresolver/pypirsf/file.hpp"

namespace {

using pyresolver::pypirsf::File;

void readFile(std::string_view bytes) {
  const int fd = ::memfd_create("pypirsf-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    if (auto file = File::Open("/proc/self/fd/" + std::to_string(fd))) {
      for (const std::string& name : (*file)->Packages()) {
        static_cast<void>((*file)->Deps(name));
      }
      static_cast<void>((*file)->Close());
    }
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readFile(bytes);
  static_cast<void>(pyresolver::pypirsf::DecodePackage(bytes, nullptr, nullptr));
  static_cast<void>(pyresolver::pypirsf::DecodeYankHistory(bytes, nullptr));
  return 0;
}
