#pragma once

// Snapshot files in memory for the tests of the snapshot readers.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "rsf/reader/snapshot_reader.hpp"
#include "rsf/stream/stream.hpp"

namespace rsf::testing {

// The records written by this program's writer.
template <rsfformat::RecordKind T>
std::string Write(const std::vector<T>& records, int version = 1) {
  rsfformat::StringSink sink;
  rsfformat::Writer<T> writer(sink, version);
  for (const T& record : records) {
    auto written = writer.WriteObject(record);
    EXPECT_TRUE(written.has_value()) << written.error().message();
  }
  return sink.bytes();
}

// The settings of a reader of a file holding `bytes` (OpenSnapshotFile), with
// the record index over `index_key` when it is not empty. The file's name
// depends on the bytes alone.
core::Result<SnapshotReaderSettings> OpenBytes(std::string_view bytes, std::string_view index_key);

template <class T>
std::vector<T> Drain(Stream<T>& stream) {
  std::vector<T> values;
  while (auto value = stream.Next()) values.push_back(std::move(*value));
  return values;
}

}  // namespace rsf::testing
