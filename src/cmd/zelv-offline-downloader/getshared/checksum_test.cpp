/*
 * Tests sidecar parsing and the local digest comparison directly. It then drives
 * downloadAndVerifyChecksummedRSF against a fake service that serves one temp directory into
 * another through a CachedDownloader. Faults injected per request check the retry count, the final
 * error text and how many GETs each path makes.
 */
#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// SHA-256 of "abc".
constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ParseSha256Sidecar, AcceptsOneDigestInAnyCase) {
  std::string upper(kAbcDigest);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // An uppercase digest with a trailing newline parses to the lowercase constant.
  EXPECT_EQ(parseSha256Sidecar(upper + "\n").value(), kAbcDigest);
  // A digest one digit short and a digest followed by a file name are both refused.
  for (const std::string& bad : {std::string(kAbcDigest).substr(1), std::string(kAbcDigest) + "  snap.rsf"}) {
    const auto parsed = parseSha256Sidecar(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_TRUE(core::is(parsed.error(), ErrMalformedSidecar()));
    EXPECT_THAT(parsed.error().message(),
                ::testing::StartsWith("malformed .rsf.sha256.txt sidecar: expected a "
                                      "64-character hex digest, got \""));
  }
}

TEST(VerifyLocalRSF, ComparesTheDigest) {
  TempDir dir;
  WriteFile(dir.path() / "a.rsf", "abc");
  // Leading space and a trailing newline on the expected digest are ignored.
  EXPECT_TRUE(verifyLocalRSF((dir.path() / "a.rsf").string(), std::string(" ") + kAbcDigest + "\n").value());
  // A well-formed digest of another value gives false rather than an error.
  EXPECT_FALSE(verifyLocalRSF((dir.path() / "a.rsf").string(), std::string(64, '0')).value());
  // A missing file is no match rather than an error.
  EXPECT_FALSE(verifyLocalRSF((dir.path() / "missing.rsf").string(), kAbcDigest).value());
}

class ChecksummedDownloadTest : public ::testing::Test {
 protected:
  core::Status download(int retries, std::int64_t max_bytes = kMaxSnapshotFileBytes) {
    return downloadAndVerifyChecksummedRSF(engine_, service_.BaseURL() + "/cp/1700000000.rsf",
                                           service_.BaseURL() + "/cp/1700000000.rsf.sha256.txt",
                                           dest_.path().string(), retries, max_bytes);
  }

  TempDir served_;
  TempDir dest_;
  fakesync::Service service_{served_.path()};
  // The engine caches in the destination directory itself.
  getter::CachedDownloader engine_{getter::ClientOptions{}, dest_.path().string()};
};

TEST_F(ChecksummedDownloadTest, RetriesUntilTheFileMatches) {
  service_.Put("cp/1700000000.rsf", "abc");
  service_.Put("cp/1700000000.rsf.sha256.txt", std::string(kAbcDigest) + "\n");
  // Only the first GET is truncated and the second is served whole, so two GETs of the file are
  // expected.
  service_.Inject("/cp/1700000000.rsf", {{.body = fakesync::BodyFault::kTruncated}, {}}, "GET");
  ASSERT_TRUE(download(2));
  EXPECT_EQ(service_.Count("GET", "/cp/1700000000.rsf"), 2);
}

TEST_F(ChecksummedDownloadTest, GivesUpAfterRetriesPlusOneAttempts) {
  // "abd" never matches the digest of "abc", so all three attempts fetch both the file and the
  // sidecar.
  service_.Put("cp/1700000000.rsf", "abd");
  service_.Put("cp/1700000000.rsf.sha256.txt", kAbcDigest);
  const auto failed = download(2);
  ASSERT_FALSE(failed);
  EXPECT_EQ(
      failed.error().message(),
      "unable to download a verified copy of 1700000000.rsf after 3 attempts: downloaded 1700000000.rsf does "
      "not match its published sha256 checksum");
  EXPECT_EQ(service_.Count("GET", "/cp/1700000000.rsf"), 3);
  EXPECT_EQ(service_.Count("GET", "/cp/1700000000.rsf.sha256.txt"), 3);
}

TEST_F(ChecksummedDownloadTest, MalformedSidecarIsRetriedAndReported) {
  service_.Put("cp/1700000000.rsf", "abc");
  service_.Put("cp/1700000000.rsf.sha256.txt", "not a digest");
  // With retries = 0 there is one attempt, and the error names the local sidecar path.
  const auto failed = download(0);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(core::is(failed.error(), ErrMalformedSidecar()));
  EXPECT_THAT(failed.error().message(),
              ::testing::HasSubstr((dest_.path() / "1700000000.rsf.sha256.txt").string() +
                                   ": malformed .rsf.sha256.txt sidecar: "));
}

// An endless body is cut at the cap, and fetching it again would only cut it again.
TEST_F(ChecksummedDownloadTest, BodyBeyondItsCapIsFetchedOnce) {
  service_.Put("cp/1700000000.rsf", "abc");
  service_.Put("cp/1700000000.rsf.sha256.txt", kAbcDigest);
  // An endless body against a 64 KiB cap fails with ErrBodyTooLarge, which stops retrying, so one
  // GET is made despite retries = 2.
  service_.Inject("/cp/1700000000.rsf", {{.body = fakesync::BodyFault::kEndless}}, "GET");
  const auto failed = download(2, 64 << 10);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(core::is(failed.error(), getter::ErrBodyTooLarge())) << failed.error().message();
  EXPECT_EQ(service_.Count("GET", "/cp/1700000000.rsf"), 1);
}

}  // namespace
}  // namespace cmd
