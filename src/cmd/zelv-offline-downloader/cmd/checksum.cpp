#include "cmd/zelv-offline-downloader/cmd/checksum.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <absl/strings/ascii.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "core/text.hpp"
#include "util/backoff.hpp"
#include "util/hash.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

constexpr double kBackoffCap = 1000;

// The last "/"-separated element of a URL, checked before it names a local file.
core::Result<std::string> lastURLElement(std::string_view url) {
  std::string name(url.substr(url.rfind('/') + 1));
  if (auto checked = util::CheckPathComponent(name); !checked) {
    return std::unexpected(core::wrapf(checked.error(), "{} in {}", checked.error(), url));
  }
  return name;
}

core::Result<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(getter::SystemError("open", path, errno));
  }
  std::ostringstream content;
  content << in.rdbuf();
  return std::move(content).str();
}

}  // namespace

const core::Error& ErrMalformedSidecar() {
  static const core::Error err("malformed .rsf.sha256.txt sidecar");
  return err;
}

core::Result<std::string> parseSha256Sidecar(std::string_view bytes) {
  static const RE2 digest("^[a-f0-9]{64}$");
  std::string cleaned = absl::AsciiStrToLower(std::string(core::trim_space(bytes)));
  if (RE2::FullMatch(cleaned, digest)) {
    return cleaned;
  }
  return std::unexpected(core::wrapf(ErrMalformedSidecar(), "{}: expected a 64-character hex digest, got {}",
                                     ErrMalformedSidecar(), core::quote(cleaned)));
}

core::Result<bool> verifyLocalRSF(const std::string& path, std::string_view expected_digest) {
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) {
    return false;
  }
  const auto digest = util::ComputeSha256(path);
  if (!digest) {
    return std::unexpected(digest.error());
  }
  return fmt::format("{:02x}", fmt::join(*digest, "")) ==
         absl::AsciiStrToLower(std::string(core::trim_space(expected_digest)));
}

core::Status downloadAndVerifyChecksummedRSF(getter::Downloader& downloader, const std::string& file_url,
                                             const std::string& sidecar_url, const std::string& dir,
                                             int retries) {
  const auto file_name = lastURLElement(file_url);
  if (!file_name) {
    return std::unexpected(file_name.error());
  }
  const auto sidecar_name = lastURLElement(sidecar_url);
  if (!sidecar_name) {
    return std::unexpected(sidecar_name.error());
  }
  const std::filesystem::path local_file = std::filesystem::path(dir) / *file_name;
  const std::filesystem::path local_sidecar = std::filesystem::path(dir) / *sidecar_name;
  const std::vector<getter::Download> requests = {{.URL = file_url, .SkipCache = true},
                                                  {.URL = sidecar_url, .SkipCache = true}};

  std::optional<core::Error> last_failure;
  const int attempts = std::max(retries, 0) + 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      std::this_thread::sleep_for(util::ExponentialBackoff(attempt - 1, kBackoffCap));
    }
    if (auto fetched = downloader.Download(requests, dir, 2, 0, false); !fetched) {
      last_failure = fetched.error();
      continue;
    }
    const auto sidecar = readFile(local_sidecar);
    const auto digest = sidecar ? parseSha256Sidecar(*sidecar) : std::unexpected(sidecar.error());
    if (!digest) {
      last_failure = digest.error();
      continue;
    }
    const auto matches = verifyLocalRSF(local_file.string(), *digest);
    if (!matches) {
      return std::unexpected(matches.error());
    }
    if (*matches) {
      return {};
    }
    last_failure = core::errorf("downloaded {} does not match its published sha256 checksum", *file_name);
  }
  return std::unexpected(core::wrapf(*last_failure,
                                     "unable to download a verified copy of {} after {} attempts: {}",
                                     *file_name, attempts, *last_failure));
}

}  // namespace cmd
