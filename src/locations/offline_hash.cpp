#include "locations/offline_hash.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include <fmt/ranges.h>
#include <re2/re2.h>

#include "core/file.hpp"
#include "core/text.hpp"
#include "cranifest/metadata/checkpoints.hpp"
#include "slog/logger.hpp"
#include "util/hash.hpp"

namespace locations {
namespace {

namespace fs = std::filesystem;

std::string hex(const util::Sha256Digest& digest) { return fmt::format("{:02x}", fmt::join(digest, "")); }

// Version texts are a few bytes; anything near this is not one.
constexpr std::uintmax_t kMaxVersionFileBytes = 1 << 20;

// The id of the newest (last) checkpoint of the index at `path`.
core::Result<std::string> latestCheckpointID(const fs::path& path) {
  // An index that is missing or unreadable says so, rather than that it does not parse.
  if (const std::ifstream index(path, std::ios::binary); !index.is_open()) {
    return core::fail("could not open checkpoints file at {}: {}", path.string(), std::strerror(errno));
  }
  auto newest = metadata::ReadNewestCheckpoint(path);
  if (!newest) {
    if (core::is(newest.error(), metadata::ErrNoCheckpoints())) {
      return core::fail(newest.error());
    }
    return core::fail("could not parse checkpoints file at {}: {}", path.string(), newest.error());
  }
  return newest->Id;
}

core::Result<std::string> hashFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    return core::fail("could not open requirements file at {}: {}", path.string(), std::strerror(errno));
  }
  const auto digest = util::ComputeSha256Stream(in);
  if (!digest) {
    return core::fail("could not read requirements file at {}: {}", path.string(), digest.error());
  }
  return hex(*digest);
}

fs::path schemaDirectory(const OfflineLayout& layout) { return fs::path(layout.directory) / layout.schemaVersion; }

// The mirror's major version: ForceMajorVersion when above 0, else the
// trimmed text of D/S/version.txt. It names a directory, so it must be one
// plain name.
core::Result<std::string> majorVersion(const OfflineLayout& layout) {
  if (layout.forceMajorVersion > 0) {
    return std::to_string(layout.forceMajorVersion);
  }
  const fs::path version_file = schemaDirectory(layout) / "version.txt";
  const auto text = core::read_file(version_file, kMaxVersionFileBytes);
  if (!text) {
    return core::fail(text.error());
  }
  const std::string major(core::trim_space(*text));
  if (major.empty() || major == "." || major == ".." ||
      major.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return core::fail("unsafe path component {} in {}", core::quote(major), version_file.string());
  }
  return major;
}

// The major-version directory M of a Bioconductor mirror.
core::Result<fs::path> biocMajorVersionDir(const OfflineLayout& layout) {
  const auto major = majorVersion(layout);
  if (!major) {
    return core::fail("could not read Bioconductor version file at {}: {}",
                      (schemaDirectory(layout) / "version.txt").string(), major.error());
  }
  return schemaDirectory(layout) / *major;
}

// The checkpoint directory of the other sources: that of the mirror's major
// version, "1" for a mirror without a version file.
core::Result<fs::path> checkpointDir(const OfflineLayout& layout) {
  std::error_code ec;
  if (layout.forceMajorVersion <= 0 && !fs::exists(schemaDirectory(layout) / "version.txt", ec)) {
    return schemaDirectory(layout) / "1";
  }
  CORE_ASSIGN_OR_RETURN(const std::string major, majorVersion(layout));
  return schemaDirectory(layout) / major;
}

// The newest checkpoint's requirements file of a source other than Bioconductor.
core::Result<fs::path> plainRequirementsPath(const OfflineLayout& layout) {
  CORE_ASSIGN_OR_RETURN(const fs::path dir, checkpointDir(layout));
  CORE_ASSIGN_OR_RETURN(const std::string id, latestCheckpointID(dir / "checkpoints.json"));
  return dir / "rsf" / (id + ".rsf.requirements.txt");
}

core::Result<std::vector<std::string>> biocVersionRequirementsPaths(const fs::path& major_dir) {
  static const RE2 kVersion(R"(\d+\.\d+)");
  std::vector<std::string> versions;
  std::error_code ec;
  for (fs::directory_iterator it(major_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && RE2::FullMatch(name, kVersion)) {
      versions.push_back(name);
    }
  }
  if (ec) {
    return core::fail("could not list Bioconductor manifest directory {}: {}", major_dir.string(), ec.message());
  }
  std::ranges::sort(versions);
  std::vector<std::string> paths;
  for (const std::string& version : versions) {
    const fs::path index = major_dir / version / "checkpoints.json";
    const auto id = latestCheckpointID(index);
    if (!id) {
      slog::Default().Debug(
          "Skipping Bioconductor version with missing or unparsable checkpoints.json when computing offline hash",
          "version", version, "path", index.string(), "err", id.error().message());
      continue;
    }
    const fs::path path = major_dir / "rsf" / fmt::format("{}.{}.rsf.requirements.txt", version, *id);
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
      slog::Default().Debug("Skipping Bioconductor version with no requirements file when computing offline hash",
                            "version", version, "path", path.string());
      continue;
    }
    if (ec) {
      return core::fail("could not stat Bioconductor requirements file {} for version {}: {}", path.string(), version,
                        ec.message());
    }
    paths.push_back(path.string());
  }
  return paths;
}

core::Result<std::string> biocRSFHash(const OfflineLayout& layout) {
  CORE_ASSIGN_OR_RETURN(const fs::path major_dir, biocMajorVersionDir(layout));
  CORE_ASSIGN_OR_RETURN(const std::vector<std::string> paths, biocVersionRequirementsPaths(major_dir));
  if (paths.empty()) {
    return core::fail("no Bioconductor version requirements files found under {}", major_dir.string());
  }
  util::Sha256Hasher combined;
  for (const std::string& path : paths) {
    CORE_ASSIGN_OR_RETURN(const std::string digest, hashFile(path));
    combined.Update(fs::path(path).filename().string());
    combined.Update(std::string_view("\0", 1));
    combined.Update(digest);
    combined.Update(std::string_view("\0", 1));
  }
  return hex(combined.Finish());
}

bool anyExists(const std::vector<std::string>& paths) {
  return std::ranges::any_of(paths, [](const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
  });
}

}  // namespace

core::Result<std::vector<std::string>> OfflineRequirementsPaths(const OfflineLayout& layout) {
  if (layout.manifestType == "Bioconductor") {
    CORE_ASSIGN_OR_RETURN(const fs::path major_dir, biocMajorVersionDir(layout));
    return biocVersionRequirementsPaths(major_dir);
  }
  CORE_ASSIGN_OR_RETURN(const fs::path path, plainRequirementsPath(layout));
  return std::vector<std::string>{path.string()};
}

core::Result<std::string> RSFHash(const OfflineLayout& layout) {
  if (layout.manifestType == "Bioconductor") {
    return biocRSFHash(layout);
  }
  CORE_ASSIGN_OR_RETURN(const fs::path path, plainRequirementsPath(layout));
  return hashFile(path);
}

std::string RandomHash() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t number = random() >> 1;  // non-negative as a signed 64-bit number
  util::Sha256Hasher hasher;
  hasher.Update(std::to_string(number));
  return hex(hasher.Finish());
}

std::string OfflineHash::Get() const {
  const std::shared_lock lock(mutex_);
  return hash_;
}

void OfflineHash::Set(std::string hash) {
  const std::unique_lock lock(mutex_);
  hash_ = std::move(hash);
}

void OfflineHash::Update(const OfflineLayout& layout, std::string_view manifest_url) {
  const std::string current = Get();
  if (layout.manifestType == "PyPI") {
    auto hash = RSFHash(layout);
    if (!hash) {
      slog::Default().Warn("Could not determine hash for requirements file in offline data directory. A random hash "
                           "will be used.",
                           "manifest_type", layout.manifestType, "manifest_url", manifest_url);
      slog::Default().Debug("Failed to determine hash for requirements file in offline data directory",
                            "manifest_type", layout.manifestType, "manifest_url", manifest_url, "error",
                            hash.error().message());
      Set(RandomHash());
      return;
    }
    if (*hash != current) {
      slog::Default().Debug("updated hash for offline data directory", "manifest_type", layout.manifestType, "hash",
                            *hash);
    }
    Set(*std::move(hash));
    return;
  }
  const auto paths = OfflineRequirementsPaths(layout);
  if (!paths) {
    return;
  }
  if (anyExists(*paths)) {
    auto hash = RSFHash(layout);
    if (!hash) {
      slog::Default().Warn(
          "could not determine hash for requirements file(s) in offline data directory; leaving the existing hash in "
          "place",
          "manifest_type", layout.manifestType, "offline_data_directory", manifest_url, "error",
          hash.error().message());
      return;
    }
    if (*hash != current) {
      slog::Default().Debug("updated hash for offline data directory", "manifest_type", layout.manifestType, "hash",
                            *hash);
    }
    Set(*std::move(hash));
  } else if (!current.empty()) {
    slog::Default().Debug("offline hash cleared: no requirements file(s) present, so the dataset is a full mirror",
                          "manifest_type", layout.manifestType);
    Set("");
  }
}

}  // namespace locations
