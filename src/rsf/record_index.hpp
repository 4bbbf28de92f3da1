#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "absl/container/btree_map.h"
#include "core/error.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/format.hpp"

namespace rsf {

// Record key (for CRAN and Bioconductor files the package name) to the file
// offset of the record's size field. Offsets are 32-bit: a file of 4 GiB or more
// cannot be indexed.
using RecordIndex = absl::btree_map<std::string, std::uint32_t>;

struct IndexRequest {
  RecordIndex* Index = nullptr;        // to fill; without one only the header is read
  rsfformat::Index Schema;             // set: the file's field index
  std::int64_t FirstRecordOffset = 0;  // set: the length of the header
};

// Reads the header of `file` into Schema and FirstRecordOffset and, when the
// request has an index, fills it with one entry per record, keyed by the
// record's top-level string field `key_field`; a later record with the same key
// wins. An empty file is a valid file without records.
// One forward pass reads only each record's size and key. A damaged header, a
// record whose size does not fit the bytes or whose key does not fit its size
// is an error naming the file (by its name(), unless `naming` leaves that to
// the caller) and, past the header, the record's offset; entries inserted
// before it stay.
core::Status BuildIndex(const rsfformat::MappedFile& file, IndexRequest& request, std::string_view key_field,
                        rsfformat::Naming naming = rsfformat::Naming::kByReader);

}  // namespace rsf
