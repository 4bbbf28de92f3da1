#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Scratch directories and file helpers for tests. They throw on failure, which
// GoogleTest reports as a failure of the test that called them.
namespace testsupport {

// A fresh directory below the system's temporary directory, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file.
std::string ReadFile(const std::filesystem::path& path);

// Creates or truncates the file with the content, making its parent directories.
void WriteFile(const std::filesystem::path& path, std::string_view content);

// The permission bits of a path.
unsigned Mode(const std::filesystem::path& path);

}  // namespace testsupport
