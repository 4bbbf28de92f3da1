/*
 * Helpers shared by the download commands. They read the trimmed major version from a directory's
 * version.txt, pick the distributions schema by comparing a server version with this build's
 * version and with a fixed threshold, and create the destination's fixed subdirectories. They also
 * write the offline JSON record with a local timestamp and copy a regular file with plain POSIX
 * calls. saveOfflineVersion takes the destination from the global options, so those must be set
 * before it is called.
 */
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>

#include <absl/strings/ascii.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "jsonenc/jsonenc.hpp"
#include "timetext/timetext.hpp"
#include "util/plain_version.hpp"

namespace cmd {
namespace {

// The schema of the distributions file changed after this server version.
constexpr std::string_view kDistrosV2After = "2025.04";

// Closes a file descriptor when it goes out of scope.
struct FileCloser {
  int fd;
  ~FileCloser() {
    // A negative descriptor, which open returns on failure, is not closed.
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

timetext::ZonedTime localNow() {
  // Floors to whole seconds before formatting; the offset comes from localtime_r's tm_gmtoff for
  // that same second, so the time and the offset agree.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return {.time = timetext::Time(now), .offset = std::chrono::seconds(local.tm_gmtoff)};
}

}  // namespace

core::Result<std::string> readMajorVersion(const std::string& dir) {
  const std::filesystem::path path = std::filesystem::path(dir) / "version.txt";
  // The read is capped at kMaxTextFileBytes, and a missing file fails here.
  CORE_ASSIGN_OR_RETURN(const std::string content, core::read_file(path, kMaxTextFileBytes));
  const std::string_view version = core::trim_space(content);
  // Content made only of whitespace trims to empty and fails as well.
  if (version.empty()) {
    return core::fail("{} is empty", path.string());
  }
  return std::string(version);
}

core::Result<std::string> distrosVersion(std::string_view server_version) {
  const auto requested = util::ParseNewVersion(server_version);
  if (!requested) {
    return std::unexpected(requested.error());
  }
  const auto build = util::ParseNewVersion(buildinfo::kVersion);
  if (!build) {
    return std::unexpected(build.error());
  }
  // A version equal to the build's is allowed; only a strictly newer one fails.
  if (util::CompareVersions(*requested, *build) > 0) {
    return core::fail(
        "Specified `--zelv-version` of {} is newer than this utility. Please use the version bundled with "
        "Kavel "
        "Wendry version {}.",
        server_version, buildinfo::kVersion);
  }
  const auto v2_after = util::ParseNewVersion(kDistrosV2After);
  if (!v2_after) {
    return std::unexpected(v2_after.error());
  }
  // Only a version strictly above the threshold gives v2. As the parser compares them, "2025.04"
  // itself yields v1 and "2025.04.0" yields v2.
  return std::string(util::CompareVersions(*requested, *v2_after) > 0 ? "v2" : "v1");
}

core::Status ensureDirectories(const std::string& destination) {
  for (const std::string_view name : {"distros", "sysreqs", "vulns"}) {
    // Stops at the first directory that cannot be made; the directories made before it stay.
    if (auto made = getter::MakeDirectories(std::filesystem::path(destination) / name, 0700); !made) {
      return made;
    }
  }
  return {};
}

core::Status saveOfflineVersion(std::string_view source, std::string_view manifest_version, bool dry_run) {
  // A dry run writes nothing and succeeds.
  if (dry_run) {
    return {};
  }
  const OfflineVersion record{
      .KWYVersion = std::string(buildinfo::kVersion),
      .ManifestVersion = std::string(manifest_version),
      .ManifestType = std::string(source),
      .LastUpdate = timetext::FormatRFC3339Nano(localNow()),
  };
  jsonenc::Value json = jsonenc::Value::object();
  json["kwy_version"] = record.KWYVersion;
  json["manifest_version"] = record.ManifestVersion;
  json["manifest_type"] = record.ManifestType;
  json["last_update"] = record.LastUpdate;
  // Only the file name is lower-cased: source "CRAN" gives offline_cran.json, while manifest_type
  // keeps "CRAN".
  const std::string name = fmt::format("offline_{}.json", absl::AsciiStrToLower(std::string(source)));
  return getter::WriteFileAtomically(std::filesystem::path(GetOptions().destination) / name,
                                     jsonenc::encode(json), 0640);
}

core::Status copyFile(const std::string& source, const std::string& target) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is copied; directories and other
  // non-regular files are refused before anything is opened.
  if (::stat(source.c_str(), &info) != 0) {
    return std::unexpected(getter::SystemError("stat", source, errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return core::fail("{} is not a regular file", source);
  }
  const FileCloser in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    return std::unexpected(getter::SystemError("open", source, errno));
  }
  // O_TRUNC lets a shorter source fully replace a longer old target; a failure later in the loop
  // leaves the target partly written.
  const FileCloser out{::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) {
    return std::unexpected(getter::SystemError("open", target, errno));
  }
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::unexpected(getter::SystemError("read", source, errno));
    }
    if (got == 0) {
      return {};
    }
    // write may put fewer bytes than asked, so this loops until the chunk is out; an interrupted
    // write adds nothing and is retried.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.fd, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno != EINTR) {
        return std::unexpected(getter::SystemError("write", target, errno));
      }
      done += std::max<ssize_t>(put, 0);
    }
  }
}

}  // namespace cmd
