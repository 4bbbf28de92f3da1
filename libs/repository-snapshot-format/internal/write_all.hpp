#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repository-snapshot-format/kind.hpp"
#include "repository-snapshot-format/writer.hpp"

namespace rsfformat::testing {

// The bytes of a file of `records` written at format `version`.
template <RecordKind T>
std::string WriteAll(const std::vector<T>& records, int version) {
  StringSink sink;
  Writer<T> writer(sink, version);
  for (const T& record : records) {
    EXPECT_TRUE(writer.WriteObject(record).has_value());
  }
  return sink.bytes();
}

}  // namespace rsfformat::testing
