#include "core/file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"

namespace core {
namespace {

using testing::IsErrorWith;
using testing::IsOkAndHolds;

TEST(ReadFile, WholeContent) {
  const testsupport::TempDir dir;
  // Empty, and more than one read's worth, with every byte value.
  std::string big;
  for (int i = 0; i < 300'000; ++i) {
    big += static_cast<char>(i % 256);
  }
  for (const std::string& content : {std::string(), big}) {
    testsupport::WriteFile(dir.path() / "f", content);
    EXPECT_THAT(read_file(dir.path() / "f", content.size()), IsOkAndHolds(content));
  }
}

TEST(ReadFile, RefusesMoreThanTheCap) {
  const testsupport::TempDir dir;
  testsupport::WriteFile(dir.path() / "f", "12345");
  EXPECT_THAT(read_file(dir.path() / "f", 4),
              IsErrorWith((dir.path() / "f").string() + " is larger than 4 bytes"));
  // A device without a size and without an end is cut off all the same.
  EXPECT_THAT(read_file("/dev/zero", 100'000), IsErrorWith("/dev/zero is larger than 100000 bytes"));
}

TEST(ReadFile, NamesTheFileAndTheReason) {
  const testsupport::TempDir dir;
  EXPECT_THAT(read_file(dir.path() / "missing", 10),
              IsErrorWith("open " + (dir.path() / "missing").string() + ": No such file or directory"));
  EXPECT_THAT(read_file(dir.path(), 10), IsErrorWith("read " + dir.path().string() + ": Is a directory"));
}

}  // namespace
}  // namespace core
