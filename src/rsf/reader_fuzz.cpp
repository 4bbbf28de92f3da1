// Fuzz target for the snapshot-file readers: any bytes must give records or an
// error, never a crash, a hang or a read out of bounds. Built with libFuzzer by
// scripts/fuzz-rsf; the tests run it over the seed corpus in testdata/fuzz-corpus.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "repository-snapshot-format/decode.hpp"
#include "rsf/record_index.hpp"
#include "rsf/types/records.hpp"

namespace {

using rsfformat::ByteSource;
using rsfformat::Reader;

template <class Record>
void decodeAll(std::string_view file, const rsfformat::Header& header) {
  auto decoder = rsfformat::RecordDecoder<Record>::Compile(header.index, header.version);
  if (!decoder) return;
  auto ranges = rsfformat::SplitRecords(file, header.first_record, 3);
  if (!ranges) return;
  for (const rsfformat::RecordRange& range : *ranges) {
    Record record;
    static_cast<void>(rsfformat::DecodeRange(*decoder, file, range, [](Record&) { return core::Status(); }));
  }
}

// The field-by-field walk the CRAN reader does: name, key block, and per
// element deleted, files (every field) and archived.
void walkCran(std::string_view file) {
  ByteSource src(file);
  Reader r;
  if (!r.ReadIndex(src)) return;
  while (true) {
    const std::int64_t start = r.Pos();
    auto size = r.ReadSizeField(src);
    if (!size || !r.AdvanceTo(src, {"name"}) || !r.ReadStringField(src) || !r.AdvanceTo(src, {"snapshots"}) ||
        !r.ReadSizeField(src)) {
      return;
    }
    auto count = r.ReadSizeField(src);
    if (!count || *count * 12 > src.Remaining()) return;
    for (std::int64_t i = 0; i < *count; ++i) {
      if (!r.ReadFixedStringField(8, src) || !r.Discard(4, src)) return;
    }
    for (std::int64_t i = 0; i < *count; ++i) {
      if (i > 0 && !r.AdvanceToNextElement(src, {"snapshots"})) return;
      if (!r.AdvanceTo(src, {"snapshots", "deleted"}) || !r.ReadBoolField(src) ||
          !r.AdvanceTo(src, {"snapshots", "files"}) || !r.ReadSizeField(src)) {
        return;
      }
      auto files = r.ReadSizeField(src);
      if (!files || *files > src.Remaining()) return;
      for (std::int64_t f = 0; f < *files; ++f) {
        if ((f > 0 && !r.AdvanceToNextElement(src, {"snapshots", "files"})) ||
            !r.AdvanceTo(src, {"snapshots", "files", "version"}) || !r.ReadStringField(src) ||
            !r.AdvanceTo(src, {"snapshots", "files", "fsh"}) || !r.ReadFixedStringField(32, src)) {
          return;
        }
      }
      if (!r.AdvanceTo(src, {"snapshots", "archived"}) || !r.ReadSizeField(src) || !r.ReadSizeField(src))
        return;
    }
    const std::int64_t rest = start + *size - r.Pos();
    if (rest < 0 || !r.Discard(rest, src, {""})) return;
  }
}

// The record index over the same bytes, through a file in memory.
void buildIndex(std::string_view file) {
  const int fd = ::memfd_create("rsf-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size())) {
    rsf::RecordIndex index;
    rsf::IndexRequest request{"/proc/self/fd/" + std::to_string(fd), &index, {}, 0};
    static_cast<void>(rsf::BuildIndex(request, "name"));
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  auto header = rsfformat::ReadHeader(file);
  if (header) {
    decodeAll<rsftypes::FullPackageRecord>(file, *header);
    decodeAll<rsftypes::FullPackageRecordWithRepo>(file, *header);
    decodeAll<rsftypes::FullPackageRecordPyPI>(file, *header);
    walkCran(file);
  }
  buildIndex(file);
  return 0;
}
