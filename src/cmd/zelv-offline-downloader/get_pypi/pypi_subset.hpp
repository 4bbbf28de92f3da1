#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "core/error.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/reader.hpp"
#include "requirements/requirements.hpp"
#include "rsf/types/records.hpp"

// The subset of a PyPI checkpoint snapshot file that a narrowed get pypi run
// mirrors: the records of the kept projects with the snapshot elements whose
// versions their specifiers admit, the file's dictionaries moved into the first
// record and the yank history last, written beside a fresh checksum sidecar.
namespace cmd {

// Reads the PyPI snapshot file at `path` once, front to back, and returns the
// records to write: the projects of `kept` (canonical name to requirement; the
// requirement's Specs selects the versions) in file order, each with its
// present elements whose version matches, then the yank-history record when
// there is one. The first record carries the dictionaries of the file's first
// record, the others none. A project left without an element is dropped; no
// project kept gives no record at all. Every kept element's key is checked to
// be ten digits. With `verbose`, each element dropped for its version is told
// on `output` ("Skipping pkg=...").
core::Result<std::vector<rsftypes::FullPackageRecordPyPI>> fullManifestSnapshots(
    const std::string& path, const requirements::Requirements& kept, getter::Command& output, bool verbose);

// Writes `records` as a format-1 PyPI snapshot file at `destination` (the
// file appears only once complete; release dates that are empty become
// 0xFF 0xFF), then its sidecar `destination`.sha256.txt. No record gives an
// empty file. `source`, the file the records came from, must exist. On failure
// `destination` and its sidecar are as they were, or the destination is new
// and its sidecar as it was.
core::Status regenRSF(const std::string& source, const std::string& destination,
                      std::vector<rsftypes::FullPackageRecordPyPI> records);

// One key of a keyed snapshots array and its element's recorded length.
struct SnapshotNameAndSize {
  std::string Name;
  std::int64_t Size = 0;
};

// The `count` keys of a keyed snapshots array whose keys are fixed strings of
// `width` bytes, each with its element's 4-byte length; `src` stands at the
// first key.
core::Result<std::vector<SnapshotNameAndSize>> readPyPISnapshotNamesAndSizes(std::int64_t count,
                                                                             std::int64_t width,
                                                                             rsfformat::Reader& reader,
                                                                             rsfformat::ByteSource& src);

// The string field `field` of the current record, reached by skipping what
// lies before it; empty when the file's index has no such field.
core::Result<std::string_view> readOptionalTrailingField(rsfformat::Reader& reader,
                                                         rsfformat::ByteSource& src, std::string_view field);

}  // namespace cmd
