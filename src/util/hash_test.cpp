#include "util/hash.hpp"

#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testsupport/files.hpp"

namespace util {
namespace {

class HashTest : public ::testing::Test {
 protected:
  std::filesystem::path write(std::string_view name, std::string_view content) {
    const auto path = dir_ / name;
    testsupport::WriteFile(path, content);
    return path;
  }

  const testsupport::TempDir temp_;
  const std::filesystem::path dir_ = temp_.path();
};

constexpr std::string_view kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST_F(HashTest, DigestsFilesAndStreams) {
  const auto abc = write("abc", "abc");
  EXPECT_EQ(Hex(ComputeSha256(abc).value()), kAbcSha256);
  EXPECT_EQ(Hex(ComputeMd5(abc).value()), kAbcMd5);
  EXPECT_EQ(Hex(ComputeSha256(write("empty", "")).value()), kEmptySha256);

  std::istringstream stream("abc");
  EXPECT_EQ(Hex(ComputeSha256Stream(stream).value()), kAbcSha256);

  // Larger than one read chunk, so the digest spans several reads.
  const std::string big(200 * 1024 + 7, 'x');
  std::istringstream big_stream(big);
  EXPECT_EQ(ComputeSha256(write("big", big)).value(), ComputeSha256Stream(big_stream).value());

  Sha256Hasher hasher;
  hasher.Update("a");
  hasher.Update("bc");
  EXPECT_EQ(Hex(hasher.Finish()), kAbcSha256);
  EXPECT_EQ(Sha256Hex("abc"), kAbcSha256);
}

TEST_F(HashTest, Md5FromFileHashesTheRest) {
  std::FILE* file = std::fopen(write("xabc", "xabc").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fgetc(file), 'x');
  EXPECT_EQ(Hex(ComputeMd5FromFile(file).value()), kAbcMd5);
  std::fclose(file);

  auto none = ComputeMd5FromFile(nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "unable to compute MD5, file is nil");
}

TEST_F(HashTest, ReportsOpenAndReadFailures) {
  auto missing = ComputeSha256(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            fmt::format("open {}: No such file or directory", (dir_ / "missing").string()));
  EXPECT_FALSE(ComputeMd5(dir_ / "missing").has_value());
  auto directory = ComputeSha256(dir_);
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message(), fmt::format("read {}: Is a directory", dir_.string()));
}

}  // namespace
}  // namespace util
