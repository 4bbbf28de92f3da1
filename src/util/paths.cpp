#include "util/paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace util {
namespace {

// `target` relative to `base`, both cleaned, as filepath.Rel on "/" paths: fails
// when one is absolute and the other not, or when `base` must climb out of "..".
core::Result<std::string> relativePath(std::string_view base_path, std::string_view target_path) {
  const std::string cleaned_base = CleanPath(base_path);
  const std::string targ = CleanPath(target_path);
  if (targ == cleaned_base) {
    return ".";
  }
  const std::string_view base = cleaned_base == "." ? std::string_view() : std::string_view(cleaned_base);
  const auto fail = [&] { return core::fail("Rel: can't make {} relative to {}", target_path, base_path); };
  if (base.starts_with('/') != targ.starts_with('/')) {
    return fail();
  }
  // Step over the leading elements the two have in common.
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    bi = std::min(base.find('/', b0), base.size());
    ti = std::min(targ.find('/', t0), targ.size());
    if (base.substr(b0, bi - b0) != std::string_view(targ).substr(t0, ti - t0)) {
      break;
    }
    if (bi < base.size()) {
      ++bi;
    }
    if (ti < targ.size()) {
      ++ti;
    }
    if (b0 == bi && t0 == ti) {
      break;  // both exhausted
    }
    b0 = bi;
    t0 = ti;
  }
  if (base.substr(b0, bi - b0) == "..") {
    return fail();
  }
  if (b0 == base.size()) {
    return targ.substr(t0);
  }
  // Climb out of the base elements left, then descend into the target's.
  std::string relative = "..";
  for (char c : base.substr(b0)) {
    if (c == '/') {
      relative += "/..";
    }
  }
  if (t0 != targ.size()) {
    relative += '/';
    relative += targ.substr(t0);
  }
  return relative;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  // out[0, dotdot) may not be backtracked over: the root, or leading ".." elements.
  std::size_t dotdot = 0;
  if (rooted) {
    out += '/';
    dotdot = 1;
  }
  const std::size_t n = path.size();
  std::size_t r = rooted ? 1 : 0;
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') {
          --w;
        }
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) {
          out += '/';
        }
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) {
        out += '/';
      }
      for (; r < n && path[r] != '/'; ++r) {
        out += path[r];
      }
    }
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view first, std::string_view second) {
  if (first.empty()) {
    return second.empty() ? std::string() : CleanPath(second);
  }
  if (second.empty()) {
    return CleanPath(first);
  }
  std::string joined(first);
  joined += '/';
  joined += second;
  return CleanPath(joined);
}

core::Result<bool> PathContains(std::string_view root, std::string_view path) {
  const std::string clean_root = CleanPath(root);
  const std::string clean_path = CleanPath(path);
  auto relative = relativePath(clean_root, clean_path);
  if (!relative) {
    return std::unexpected(relative.error());
  }
  // A relative path that climbs out of the root is clamped at its top.
  std::string inside = CleanPath("/" + *relative);
  inside.erase(0, inside.find_first_not_of('/'));
  return JoinPath(clean_root, inside) == clean_path;
}

core::Result<bool> FileExists(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return true;
  }
  if (errno == ENOENT) {
    return false;
  }
  return core::fail("stat {}: {}", path.string(), std::strerror(errno));
}

}  // namespace util
