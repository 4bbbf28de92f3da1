/*
 * Fixes the project root once at startup and resolves paths against it. Init takes HALVERN_WY when
 * it is set and non-empty; otherwise it takes the parent of the directory of the running
 * executable, found through /proc/self/exe. It stores the result in a function-local static that
 * Path reads on every call.
 */
#include "project/project.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "buildinfo/buildinfo.hpp"
#include "core/error.hpp"
#include "util/logutil/fatal.hpp"
#include "util/paths.hpp"

namespace project {
namespace {

// Written once by Init before other threads start, only read afterwards.
std::string& root() {
  static std::string path;
  return path;
}

core::Result<std::string> executableDir() {
  std::error_code ec;
  // /proc/self/exe is a Linux link to the running process's own executable file, independent of
  // the working directory.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return core::fail("readlink /proc/self/exe: {}", ec.message());
  }
  return executable.parent_path().string();
}

}  // namespace

std::string RootFrom(std::string_view env_value, std::string_view executable_dir) {
  if (!env_value.empty()) {
    return std::string(env_value);
  }
  return util::JoinPath(executable_dir, "..");
}

void Init() {
  const char* env_value = std::getenv("HALVERN_WY");
  if (env_value != nullptr && *env_value != '\0') {
    // With an empty directory, RootFrom returns the value unchanged.
    root() = RootFrom(env_value, "");
    return;
  }
  auto dir = executableDir();
  if (!dir) {
    // The header states this exits, so the dereference below runs only with a directory.
    logutil::LogFatal(slog::Context(), "Could not open executable directory", "error", dir.error());
  }
  root() = RootFrom("", *dir);
}

std::string Path(std::string_view p) {
  if (p.starts_with('/')) {
    return std::string(p);
  }
  return util::JoinPath(root(), p);
}

const std::string& Banner() {
  // Formatted on the first call and then reused.
  static const std::string banner = fmt::format("Kavel Wendry v{}", buildinfo::kVersion);
  return banner;
}

}  // namespace project
