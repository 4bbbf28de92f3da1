/*
 * Prepares directories and files named by the configuration. createDataDirectory retries
 * createDirectory with a growing, jittered wait. createDirectory logs, then calls its creator only
 * when the path is absent, and makeDirectories builds the path one component at a time with the
 * requested permissions. ensureDirectoryPermissions adds missing permission bits to an existing
 * path, and resolveFile expands environment variables before turning the text into a project path.
 */
#include "internal/directories.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <random>
#include <system_error>
#include <thread>

#include "config/configuration.hpp"
#include "project/project.hpp"

namespace config {
namespace {

// With these values the waits before attempts 2, 3 and 4 are 500, 750 and 1125 ms. Each is scaled
// by a random factor between 0.5 and 1.5 and capped at 60 s.
constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kFirstWait{500};
constexpr double kGrowth = 1.5;
constexpr double kJitter = 0.5;
constexpr std::chrono::milliseconds kLongestWait{60000};

// Only components that do not exist yet are created and given the permissions, so existing parents
// keep theirs.
core::Status makeDirectories(const std::filesystem::path& path, std::filesystem::perms permissions) {
  std::error_code ec;
  std::filesystem::path built;
  for (const std::filesystem::path& part : path) {
    built /= part;
    if (std::filesystem::exists(built, ec)) {
      continue;
    }
    // create_directory returning false without an error means the directory already exists, for
    // example because another process made it meanwhile, and that is not a failure.
    if (!std::filesystem::create_directory(built, ec) && ec) {
      return core::fail("mkdir {}: {}", built.string(), ec.message());
    }
    // Permissions are set after creation so the process umask does not trim the requested bits.
    std::filesystem::permissions(built, permissions, ec);
    if (ec) {
      return core::fail("chmod {}: {}", built.string(), ec.message());
    }
  }
  return {};
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// $NAME and ${NAME} replaced by the variables' values, unset ones by nothing.
std::string expandEnvironment(std::string_view text) {
  // With HOME=/home/u, both "$HOME/x" and "${HOME}/x" give "/home/u/x".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A trailing "$", a "$" not followed by a name character, and an unclosed "${" are all copied
    // literally.
    if (text[i] != '$' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    std::string_view name;
    std::size_t end = 0;
    if (text[i + 1] == '{') {
      const std::size_t close = text.find('}', i + 2);
      if (close == std::string_view::npos) {
        out += text[i];
        continue;
      }
      name = text.substr(i + 2, close - i - 2);
      end = close;
    } else {
      std::size_t j = i + 1;
      while (j < text.size() && isNameChar(text[j])) {
        ++j;
      }
      if (j == i + 1) {
        out += text[i];
        continue;
      }
      name = text.substr(i + 1, j - i - 1);
      end = j - 1;
    }
    if (const char* value = std::getenv(std::string(name).c_str()); value != nullptr) {
      out += value;
    }
    // end is the last character consumed, so the loop's increment steps just past the reference.
    i = end;
  }
  return out;
}

}  // namespace

const slog::Logger& configLogger(const Configuration& config) { return config.logger_; }

core::Status createDirectory(std::string_view name, const std::filesystem::path& path, const slog::Logger& logger,
                             const std::function<core::Status()>& create) {
  std::error_code ec;
  // A missing path comes back as no_such_file_or_directory and counts as absent, while any other
  // stat error fails.
  const bool exists = std::filesystem::exists(std::filesystem::status(path, ec));
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return core::fail("stat {}: {}", path.string(), ec.message());
  }
  if (exists) {
    logger.Info("using directory", "name", std::string(name), "path", path.string());
    return {};
  }
  logger.Info("creating directory", "name", std::string(name), "path", path.string());
  return create();
}

void sleepFor(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

core::Status createDataDirectory(const Configuration& config, std::string_view name,
                                 const std::filesystem::path& path, std::filesystem::perms permissions,
                                 const BackoffSleep& sleep) {
  std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> jitter(1 - kJitter, 1 + kJitter);
  std::chrono::duration<double, std::milli> wait = kFirstWait;
  core::Status last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    last = createDirectory(name, path, configLogger(config), [&] { return makeDirectories(path, permissions); });
    // Success or the final attempt ends the loop before sleeping, so after kAttempts failures the
    // last error is returned.
    if (last || attempt == kAttempts) {
      break;
    }
    const std::chrono::duration<double, std::milli> pause = wait * jitter(random);
    sleep(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<std::chrono::duration<double, std::milli>>(pause, kLongestWait)));
    wait *= kGrowth;
  }
  return last;
}

core::Status ensureDirectoryPermissions(const Configuration& config, const std::filesystem::path& path,
                                        std::filesystem::perms permissions) {
  std::error_code ec;
  // Masking with perms::all drops the set-id and sticky bits from the comparison.
  const std::filesystem::perms current = std::filesystem::status(path, ec).permissions() & std::filesystem::perms::all;
  if (ec) {
    return core::fail("stat {}: {}", path.string(), ec.message());
  }
  // Only missing bits are added and extra ones stay. For example, a current 0700 with a wanted
  // 0750 becomes 0750.
  if ((current & permissions) == permissions) {
    return {};
  }
  configLogger(config).Info("updating permissions for directory", "path", path.string());
  std::filesystem::permissions(path, current | permissions, ec);
  if (ec) {
    return core::fail("chmod {}: {}", path.string(), ec.message());
  }
  return {};
}

ResolvedFile resolveFile(std::string_view path, bool must_exist) {
  // An empty path yields an empty result with nothing marked missing.
  if (path.empty()) {
    return {};
  }
  ResolvedFile resolved{.path = project::Path(expandEnvironment(path)), .missing = std::nullopt};
  if (must_exist) {
    std::error_code ec;
    // A stat error other than absence leaves the file unmarked.
    if (!std::filesystem::exists(resolved.path, ec) && !ec) {
      resolved.missing = core::errorf("The file '{}' (resolved to {}) does not exist.", path, resolved.path);
    }
  }
  return resolved;
}

}  // namespace config
