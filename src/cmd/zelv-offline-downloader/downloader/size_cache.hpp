#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"

namespace getter {

// The remote size of a local file as the server last reported it, and the
// selection key it was recorded with.
struct sizeCacheEntry {
  int64_t Remote = 0;
  std::string Selection;
  friend bool operator==(const sizeCacheEntry&, const sizeCacheEntry&) = default;
};

// The size cache of one batch: the entries of the cache file as loaded at the
// batch's start plus those the batch records. The file is rewritten only after a
// batch without failures; what a failed batch recorded is dropped at the next load.
//
// The file is decoded again only when it changed since this process last read or
// wrote it, and written only when a batch recorded an entry it does not hold, so
// the many small batches of a run neither decode nor encode a large cache each.
class SizeCache {
 public:
  static constexpr std::string_view kFileName = "halvern-wy-offline-downloader-cache.fsizes.gob";

  // Starts a batch with the entries of the file at `path`; none when the file is
  // missing or cannot be decoded.
  void Load(const std::string& path);
  // Writes every entry to `path` (through a temporary file; mode 0666).
  core::Status Save(const std::string& path);

  // Thread-safe during a batch.
  std::optional<sizeCacheEntry> Find(const std::string& local_path) const;
  void Store(const std::string& local_path, sizeCacheEntry entry);

  // The encoded form of the entries, and its decoder (nothing for anything but a
  // well-formed cache file).
  static std::string Encode(const std::unordered_map<std::string, sizeCacheEntry>& entries);
  static std::optional<std::unordered_map<std::string, sizeCacheEntry>> Decode(std::string_view bytes);

 private:
  // What identifies one version of the cache file on disk.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const;
  };
  static std::optional<FileIdentity> identify(const std::string& path);

  // An entry as the loaded file holds it, its selection key a view of `file_`.
  struct LoadedEntry {
    int64_t Remote = 0;
    std::string_view Selection;
  };
  // One entry to encode.
  struct EntryView {
    std::string_view Path;
    int64_t Remote = 0;
    std::string_view Selection;
  };
  // Sorts the entries by path and encodes them.
  static std::string encode(std::vector<EntryView>& entries);
  // Decodes `file_` into `loaded_`; false, with nothing loaded, when it is not a
  // cache file.
  bool index();

  // A read-only private mapping of a whole file, unmapped when destroyed.
  class Mapping {
   public:
    // Nothing for a file that cannot be opened or mapped, is empty, or is
    // larger than `max_bytes`.
    static std::optional<Mapping> Open(const std::string& path, std::size_t max_bytes);
    Mapping(Mapping&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
    Mapping& operator=(Mapping&& other) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping();
    std::string_view bytes() const { return bytes_; }

   private:
    explicit Mapping(std::string_view bytes) : bytes_(bytes) {}
    std::string_view bytes_;
  };

  // The bytes of the cache file last read or written: the file mapped as read
  // (the program replaces the file, never rewrites it in place, so the mapping
  // stays what was read), or the encoding last written. `loaded_` points into
  // them instead of copying every path: a large cache loads with a few
  // allocations and without copying or touching fresh memory for the file.
  std::optional<Mapping> mapped_;
  std::string written_;
  std::string_view file_;
  absl::flat_hash_map<std::string_view, LoadedEntry> loaded_;  // read-only while a batch runs
  std::optional<FileIdentity> loaded_from_;                    // the file `loaded_` matches
  mutable std::shared_mutex recorded_mutex_;
  std::unordered_map<std::string, sizeCacheEntry> recorded_;  // stores of the current batch
};

}  // namespace getter
