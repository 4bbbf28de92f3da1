/*
 * Tests the checksum sidecar against a file of known content, and the snapshot-key reader against
 * in-memory key and length bytes, both complete and cut short.
 */
#include "cmd/zelv-offline-downloader/getshared/rsf_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOkAndHolds;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(CreateSha256File, WritesTheLowerCaseDigestWithoutALineEnd) {
  TempDir dir;
  const std::string path = (dir.path() / "a.rsf").string();
  WriteFile(path, "abc");
  ASSERT_OK(createSha256File(path));
  EXPECT_EQ(ReadFile(path + ".sha256.txt"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A missing file fails while its digest is computed, so no sidecar is written.
  EXPECT_FALSE(createSha256File((dir.path() / "missing.rsf").string()));
}

TEST(ReadSnapshotNames, ReadsKeysAndSkipsTheirLengths) {
  const std::string keys =
      std::string("20240101") + std::string("\x10\0\0\0", 4) + "20240202" + std::string("\x20\0\0\0", 4);
  rsfformat::Reader reader;
  rsfformat::ByteSource src(keys);
  EXPECT_THAT(readSnapshotNames(2, 8, reader, src), IsOkAndHolds(ElementsAre("20240101", "20240202")));
  // Two entries of 8 key bytes plus 4 length bytes leave the reader at 2 × 12 = 24.
  EXPECT_EQ(reader.Pos(), 24);
  // The sources view their bytes, which must outlive them.
  const std::string short_keys = keys.substr(0, 14);
  // 14 bytes end the second key after 2 of its 8 bytes.
  rsfformat::ByteSource short_src(short_keys);
  EXPECT_THAT(readSnapshotNames(2, 8, reader, short_src), IsErrorWith(HasSubstr("unexpected end of file")));
  const std::string cut_keys = keys.substr(0, 16);
  // 16 bytes hold 4 bytes of the second key, and its read error comes back wrapped with the
  // snapshot-name prefix.
  rsfformat::ByteSource cut_src(cut_keys);
  EXPECT_THAT(readSnapshotNames(2, 8, reader, cut_src),
              IsErrorWith(HasSubstr("error reading snapshot name: ")));
}

}  // namespace
}  // namespace cmd
