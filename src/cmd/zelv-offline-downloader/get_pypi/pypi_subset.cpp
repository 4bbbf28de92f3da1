/*
 * Makes a subset of a PyPI snapshot file. SubsetReader walks the records in order and keeps those
 * named in the requirements, plus the yank-history record. For each kept record it keeps only the
 * elements whose version the specs admit. The three dictionaries from the file's first record are
 * moved onto the first kept record, whether or not that first record itself is kept. regenRSF then
 * writes the records to a pending file, hashing it as it goes, commits it and writes a SHA-256
 * sidecar beside it.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_subset.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "absl/strings/ascii.h"
#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi_specs.hpp"
#include "cmd/zelv-offline-downloader/getshared/rsf_files.hpp"
#include "core/text.hpp"
#include "pyresolver/pypirsf/file.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "rsf/pypi/pypi_reader.hpp"
#include "rsf/reader/open.hpp"
#include "slog/line_logger.hpp"
#include "util/hash.hpp"

namespace cmd {

namespace {

using rsftypes::FullManifestSnapshotPyPI;
using rsftypes::FullPackageRecordPyPI;

// Kept whatever the requirements say, with every version admitted, and placed after all other kept
// records.
constexpr std::string_view kYankHistory = pyresolver::pypirsf::kYankHistoryRecord;

// The three strings the dependency resolution reads of a whole file from its
// first record.
struct FileDictionaries {
  std::string Depsdict;
  std::string Licensedict;
  std::string Tagsdict;
};

// Snapshot keys name catalogue files below the destination.
core::Status checkSnapshotKey(std::string_view key, std::string_view cname) {
  // Accepts exactly ten ASCII digits, such as "1717200000". Any other key fails the whole read.
  if (key.size() == 10 && std::ranges::all_of(key, absl::ascii_isdigit)) return {};
  return core::fail("snapshot key {} of {} is not ten digits", core::quote(key), core::quote(cname));
}

// Reads one PyPI snapshot file record by record, holding on to what the
// subset needs.
class SubsetReader {
 public:
  // fields_ and src_ are references taken from the snapshot reader, so every read through them
  // moves the reader it serves.
  SubsetReader(rsf::PyPISnapshotReader& reader, const requirements::Requirements& kept,
               getter::Command& output, bool verbose)
      : reader_(reader),
        fields_(reader.Reader()),
        src_(reader.Buffer()),
        kept_(kept),
        output_(output),
        verbose_(verbose) {}

  core::Result<std::vector<FullPackageRecordPyPI>> Run() {
    for (bool first = true;; first = false) {
      const std::int64_t start = fields_.Pos();
      auto info = reader_.RecordStart(fields_);
      if (!info) {
        // End of file ends the loop normally; any other error ends the read with that error.
        if (core::is(info.error(), rsfformat::EndOfFile())) break;
        return core::fail(info.error());
      }
      CORE_TRY(readRecord(*info, first));
      // A record spans Size bytes from where its header started. Reading beyond that means the
      // file is damaged.
      const std::int64_t end = start + info->Size;
      if (end < fields_.Pos()) {
        return core::fail("record {} read {} bytes past its recorded size", core::quote(info->Name),
                          fields_.Pos() - end);
      }
      // Skips whatever the record's reading left, so the next pass starts on the next record. For
      // example, start 100, Size 50 and position 130 discard 20 bytes.
      if (auto skipped = fields_.Discard(end - fields_.Pos(), src_, {""}); !skipped) {
        return core::fail(core::wrapf(skipped.error(), "error discarding bytes: {}", skipped.error()));
      }
    }
    // With nothing kept the result is empty, even if a yank-history record was read.
    if (records_.empty()) return records_;
    records_.front().Depsdict = std::move(dictionaries_.Depsdict);
    records_.front().Licensedict = std::move(dictionaries_.Licensedict);
    records_.front().Tagsdict = std::move(dictionaries_.Tagsdict);
    // Appended after the dictionaries are placed, so the yank-history record never receives them.
    if (yank_history_) records_.push_back(*std::move(yank_history_));
    return std::move(records_);
  }

 private:
  core::Status readRecord(const rsf::PyPIRecordInfo& info, bool first) {
    const auto kept = kept_.find(info.Name);
    const bool yank_history = info.Name == kYankHistory;
    // A record that is not kept is left for Run to discard, except the first one, whose
    // dictionaries are still needed.
    if (kept == kept_.end() && !yank_history) {
      if (first) CORE_TRY(skipFirstRecord(info));
      return {};
    }
    FullPackageRecordPyPI record;
    record.CanonicalName = info.Name;
    record.ProjectName = info.ProjectName;
    // Empty specs admit every version, so the yank-history record keeps all its present elements.
    const std::string_view specs = yank_history ? std::string_view() : std::string_view(kept->second.Specs);
    CORE_ASSIGN_OR_RETURN(record.Snapshots, readElements(info, specs));
    // Any trailing field that is absent comes back as empty text.
    CORE_ASSIGN_OR_RETURN(record.Deps, readTrailing("deps"));
    CORE_ASSIGN_OR_RETURN(std::string depsdict, readTrailing("depsdict"));
    CORE_ASSIGN_OR_RETURN(record.License, readTrailing("license"));
    CORE_ASSIGN_OR_RETURN(std::string licensedict, readTrailing("licensedict"));
    CORE_ASSIGN_OR_RETURN(std::string tagsdict, readTrailing("tagsdict"));
    CORE_ASSIGN_OR_RETURN(record.Reldates, readTrailing("reldates"));
    CORE_ASSIGN_OR_RETURN(record.Uploadspan, readTrailing("uploadspan"));
    // Dictionaries are taken from the first record only, and before deciding whether to keep it.
    if (first) dictionaries_ = {std::move(depsdict), std::move(licensedict), std::move(tagsdict)};
    if (yank_history) {
      yank_history_ = std::move(record);
    } else if (!record.Snapshots.empty()) {
      // A project none of whose versions the run keeps has nothing to mirror.
      records_.push_back(std::move(record));
    }
    return {};
  }

  // The present elements whose version `specs` admits, in file order.
  core::Result<std::vector<FullManifestSnapshotPyPI>> readElements(const rsf::PyPIRecordInfo& info,
                                                                   std::string_view specs) {
    CORE_ASSIGN_OR_RETURN(
        const std::vector<SnapshotNameAndSize> keys,
        readPyPISnapshotNamesAndSizes(info.SnapshotCount, rsf::PyPISnapshotReader::kKeyWidth, fields_, src_));
    const pypiSpecs admitted(specs);
    std::vector<FullManifestSnapshotPyPI> elements;
    for (const SnapshotNameAndSize& key : keys) {
      const std::int64_t start = fields_.Pos();
      CORE_ASSIGN_OR_RETURN(const rsf::PyPISnapshotData data, reader_.SnapshotData(fields_));
      const std::int64_t used = fields_.Pos() - start;
      // Reading past the size from the key is damage.
      if (used > key.Size) {
        return core::fail("snapshot element for {} read {} bytes past its recorded size", info.Name,
                          used - key.Size);
      }
      // Discards unread bytes first, so a skipped element still leaves the position at the next
      // element.
      if (auto skipped = fields_.Discard(key.Size - used, src_, {"snapshots"}); !skipped) {
        return core::fail(core::wrapf(skipped.error(), "error discarding unread snapshot element bytes: {}",
                                      skipped.error()));
      }
      if (data.Deleted) continue;
      if (!admitted.admits(data.Version)) {
        if (verbose_) {
          output_.Println(fmt::format("Skipping pkg={}(snapshots={}), spec={} / version={}", info.Name,
                                      info.SnapshotCount, specs, data.Version));
        }
        continue;
      }
      // The key is checked only for elements that are kept.
      CORE_TRY(checkSnapshotKey(key.Name, info.Name));
      elements.push_back({"", "", false, key.Name, std::string(data.Version), std::string(data.ReleaseDate),
                          std::string(data.Summary)});
    }
    return elements;
  }

  // The first record, when the subset does not keep it, still gives the file's
  // dictionaries.
  core::Status skipFirstRecord(const rsf::PyPIRecordInfo& info) {
    // Reads the element keys only to learn how many element bytes to discard.
    CORE_ASSIGN_OR_RETURN(
        const std::vector<SnapshotNameAndSize> keys,
        readPyPISnapshotNamesAndSizes(info.SnapshotCount, rsf::PyPISnapshotReader::kKeyWidth, fields_, src_));
    std::int64_t elements = 0;
    // The sum of all element sizes is exactly the block to skip before the trailing fields.
    for (const SnapshotNameAndSize& key : keys) elements += key.Size;
    if (auto skipped = fields_.Discard(elements, src_, {"snapshots"}); !skipped) {
      return core::fail(
          core::wrapf(skipped.error(), "error discarding snapshot element bytes: {}", skipped.error()));
    }
    CORE_ASSIGN_OR_RETURN(dictionaries_.Depsdict, readTrailing("depsdict"));
    CORE_ASSIGN_OR_RETURN(dictionaries_.Licensedict, readTrailing("licensedict"));
    CORE_ASSIGN_OR_RETURN(dictionaries_.Tagsdict, readTrailing("tagsdict"));
    return {};
  }

  core::Result<std::string> readTrailing(std::string_view field) {
    // Returns an owned copy of the field's text.
    CORE_ASSIGN_OR_RETURN(const std::string_view value, readOptionalTrailingField(fields_, src_, field));
    return std::string(value);
  }

  rsf::PyPISnapshotReader& reader_;
  rsfformat::Reader& fields_;
  rsfformat::ByteSource& src_;
  const requirements::Requirements& kept_;
  getter::Command& output_;
  bool verbose_;
  std::vector<FullPackageRecordPyPI> records_;
  std::optional<FullPackageRecordPyPI> yank_history_;
  FileDictionaries dictionaries_;
};

// The destination of the subset: a file that appears only once complete,
// hashed as it is written.
class PendingSink final : public rsfformat::Sink {
 public:
  // Takes ownership of the pending file; nothing shows at the destination until Commit.
  explicit PendingSink(getter::PendingFile file) : file_(std::move(file)) {}

  core::Status Write(std::string_view bytes) override {
    CORE_TRY(file_.Write(bytes));
    // Bytes are hashed only after they were written, so the digest covers exactly the file's
    // contents.
    hasher_.Update(bytes);
    return {};
  }

  // Puts the file in place and returns its digest.
  core::Result<util::Sha256Digest> Commit() {
    CORE_TRY(file_.Commit());
    // Finish runs only after a successful commit.
    return hasher_.Finish();
  }

 private:
  getter::PendingFile file_;
  util::Sha256Hasher hasher_;
};

}  // namespace

// Enables reading release dates before any record is read.
core::Result<std::vector<FullPackageRecordPyPI>> fullManifestSnapshots(const std::string& path,
                                                                       const requirements::Requirements& kept,
                                                                       getter::Command& output,
                                                                       bool verbose) {
  CORE_ASSIGN_OR_RETURN(rsf::SnapshotReaderSettings settings, rsf::OpenSnapshotFile(path));
  rsf::PyPISnapshotReader reader;
  CORE_TRY(reader.Init(std::move(settings)));
  reader.SetReadReldate(true);
  return SubsetReader(reader, kept, output, verbose).Run();
}

core::Status regenRSF(const std::string& source, const std::string& destination,
                      std::vector<FullPackageRecordPyPI> records) {
  // The source is opened only to check that it can be, then closed straight away.
  const int source_fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (source_fd < 0) return core::fail("error opening file {}: {}", source, std::strerror(errno));
  ::close(source_fd);
  auto file = getter::PendingFile::Create(destination, 0666);
  if (!file) return core::fail("error opening file {}: {}", destination, file.error());
  PendingSink sink(*std::move(file));
  // Release dates are normalized across all records before any is written.
  rsftypes::NormalizeReldates(records);
  rsfformat::Writer<FullPackageRecordPyPI> writer(sink, 1);
  for (const FullPackageRecordPyPI& record : records) {
    if (auto written = writer.WriteObject(record); !written) {
      // The failing package is logged, then its error is returned.
      slog::StandardLineLogger().Print(
          fmt::format("error writing package {}: {}", record.CanonicalName, written.error()));
      return core::fail(written.error());
    }
  }
  // The sidecar is written only after the file is in place.
  auto digest = sink.Commit();
  if (!digest)
    return core::fail(core::wrapf(digest.error(), "error closing file {}: {}", destination, digest.error()));
  return writeSha256SidecarFile(destination, *digest);
}

core::Result<std::vector<SnapshotNameAndSize>> readPyPISnapshotNamesAndSizes(std::int64_t count,
                                                                             std::int64_t width,
                                                                             rsfformat::Reader& reader,
                                                                             rsfformat::ByteSource& src) {
  // Each key takes its width and a length: a count the bytes left cannot hold
  // is a damaged file, refused before anything is reserved.
  if (count < 0 || count > src.Remaining() / (width + 4)) {
    // Each key needs its width plus four bytes for its size, so with width 10 and 140 bytes left,
    // at most 10 keys fit. A count of 11, or a negative one, is refused before anything is
    // reserved.
    return core::fail(src.Damage(
        fmt::format("error reading snapshot name: {} keys of {} bytes do not fit in the {} bytes left", count,
                    width, src.Remaining())));
  }
  std::vector<SnapshotNameAndSize> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    auto name = reader.ReadFixedStringField(width, src);
    if (!name) return core::fail(core::wrapf(name.error(), "error reading snapshot name: {}", name.error()));
    auto size = reader.ReadSizeField(src);
    if (!size) return core::fail(core::wrapf(size.error(), "error reading snapshot size: {}", size.error()));
    keys.push_back({std::string(*name), *size});
  }
  return keys;
}

core::Result<std::string_view> readOptionalTrailingField(rsfformat::Reader& reader,
                                                         rsfformat::ByteSource& src, std::string_view field) {
  // A field that is absent gives an empty view; any other error fails.
  if (auto advanced = reader.AdvanceTo(src, {field}); !advanced) {
    if (core::is(advanced.error(), rsfformat::FieldNotFound())) return std::string_view();
    return core::fail(
        core::wrapf(advanced.error(), "error advancing to {} field: {}", field, advanced.error()));
  }
  auto value = reader.ReadStringField(src);
  if (!value)
    return core::fail(core::wrapf(value.error(), "error reading {} field: {}", field, value.error()));
  return *value;
}

}  // namespace cmd
