/*
 * Implements the test file helpers, which report failures by throwing rather than through return
 * values; TempDir's destructor is the one place that stays silent.
 */
#include "testsupport/files.hpp"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "core/file.hpp"

namespace testsupport {

namespace {

// Far above any fixture a test writes.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so it is given the string's own buffer, which
  // afterwards holds the real name.
  std::string dir = (std::filesystem::temp_directory_path() / "zelv-test-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory like " + dir);
  }
  path_ = dir;
}

TempDir::~TempDir() {
  // Removal errors go into a discarded error_code, so the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
  auto content = core::read_file(path, kMaxFileBytes);
  if (!content) {
    throw std::runtime_error(content.error().message());
  }
  return *std::move(content);
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

unsigned Mode(const std::filesystem::path& path) {
  // The perms value as a plain number, e.g. rwxr-xr-x gives 0755 (493).
  return static_cast<unsigned>(std::filesystem::status(path).permissions());
}

}  // namespace testsupport
