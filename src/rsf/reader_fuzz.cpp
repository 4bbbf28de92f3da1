// Fuzz target for the snapshot-file readers (the decoder, the field reader, the
// record index and the typed CRAN, Bioconductor and PyPI readers): any bytes
// must give records or an error, never a crash, a hang or a read out of bounds.
// Built with libFuzzer by scripts/fuzz; the tests run it over the seed corpus
// in testdata/fuzz-corpus.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repository-snapshot-format/decode.hpp"
#include "rsf/cran/cran_reader.hpp"
#include "rsf/pypi/pypi_reader.hpp"
#include "rsf/reader/open.hpp"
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
    auto size = r.StartRecord(src);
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

class ExactName final : public rsftypes::NameMatcher {
 public:
  explicit ExactName(std::string name) : name_(std::move(name)) {}
  bool Match(std::string_view name) const override { return name == name_; }
  std::string String() const override { return name_; }

 private:
  std::string name_;
};

// Every element of every record through the PyPI reader, as its caller walks them.
void walkPyPI(const std::string& path) {
  auto settings = rsf::OpenSnapshotFile(path);
  rsf::PyPISnapshotReader reader;
  if (!settings || !reader.Init(*std::move(settings))) return;
  reader.SetReadReldate(true);
  Reader& r = reader.Reader();
  ByteSource& src = reader.Buffer();
  while (true) {
    const std::int64_t start = r.Pos();
    auto record = reader.RecordStart(r);
    if (!record || record->SnapshotCount * 14 > src.Remaining()) return;
    std::vector<std::int64_t> lengths;
    for (std::int64_t i = 0; i < record->SnapshotCount; ++i) {
      if (!r.ReadFixedStringField(10, src)) return;
      auto length = r.ReadSizeField(src);
      if (!length) return;
      lengths.push_back(*length);
    }
    for (const std::int64_t length : lengths) {
      const std::int64_t element = r.Pos();
      if (!reader.SnapshotData(r) || !r.Discard(element + length - r.Pos(), src, {"snapshots"})) return;
    }
    if (!r.Discard(start + record->Size - r.Pos(), src, {""})) return;
  }
}

template <class T>
void drain(rsf::Stream<T> stream) {
  while (stream.Next()) {
  }
}

// The typed readers over the same bytes, through a file in memory: every stream
// and listing of the CRAN and Bioconductor reader, and the PyPI reader's walk.
void readTyped(std::string_view file) {
  const int fd = ::memfd_create("rsf-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size())) {
    for (const bool repo : {false, true}) {
      const auto open = [&]() -> std::unique_ptr<rsf::CRANSnapshotReader> {
        auto settings = rsf::OpenSnapshotFile(path, "name");
        if (!settings) return nullptr;
        settings->hasRepo = repo;
        settings->cache = std::make_shared<rsf::SnapshotNameCache>(1 << 20);
        auto reader = std::make_unique<rsf::CRANSnapshotReader>();
        if (!reader->Init(*std::move(settings))) return nullptr;
        return reader;
      };
      if (auto reader = open()) drain(reader->PackagesAllSnapshotsWithArchived(1));
      if (auto reader = open()) drain(reader->PackagesAllSnapshotsParallelWithArchived(1, 3));
      if (auto reader = open()) drain(reader->PackagesWithArchivedVersions("latest", 1));
      if (auto reader = open()) static_cast<void>(reader->Snapshots());
      if (auto reader = open()) static_cast<void>(reader->SnapshotNames());
      if (auto reader = open()) {
        if (const rsf::RecordIndex* index = reader->Index(); index != nullptr && !index->empty()) {
          const std::string name = index->begin()->first;
          drain(reader->PackageWithVersionConstraint("latest", std::make_shared<ExactName>(name), ">= 1", 1));
          static_cast<void>(reader->SnapshotsForPackageVersion(name, "1.0"));
        }
      }
    }
    walkPyPI(path);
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
  readTyped(file);
  return 0;
}
