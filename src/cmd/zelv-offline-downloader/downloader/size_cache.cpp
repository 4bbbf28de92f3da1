#include "cmd/zelv-offline-downloader/downloader/size_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "core/file.hpp"

namespace getter {
namespace {

constexpr std::string_view kRemoteKey = "Remote";
constexpr std::string_view kSelectionKey = "Selection";

// Reads a CBOR map of local paths to maps of "Remote" (integer) and "Selection"
// (text), refusing anything else at once, so a damaged or crafted file can
// neither nest deeply nor make it allocate.
class CacheReader {
 public:
  using json = nlohmann::json;

  std::unordered_map<std::string, sizeCacheEntry> entries;
  bool finished = false;

  bool start_object(std::size_t /*elements*/) {
    if (depth_ == 0 && !finished) {
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && path_) {
      depth_ = 2;
      entry_ = {};
      return true;
    }
    return false;
  }
  bool end_object() {
    if (depth_ == 2 && !field_) {
      entries.insert_or_assign(std::move(*path_), std::move(entry_));
      path_.reset();
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && !path_) {
      depth_ = 0;
      finished = true;
      return true;
    }
    return false;
  }
  bool key(std::string& text) {
    if (depth_ == 1 && !path_) {
      path_ = std::move(text);
      return true;
    }
    if (depth_ == 2 && !field_ && (text == kRemoteKey || text == kSelectionKey)) {
      field_ = std::move(text);
      return true;
    }
    return false;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return value <= static_cast<json::number_unsigned_t>(std::numeric_limits<int64_t>::max()) &&
           number_integer(static_cast<json::number_integer_t>(value));
  }
  bool number_integer(json::number_integer_t value) {
    if (depth_ != 2 || field_ != kRemoteKey) {
      return false;
    }
    entry_.Remote = value;
    field_.reset();
    return true;
  }
  bool string(std::string& text) {
    if (depth_ != 2 || field_ != kSelectionKey) {
      return false;
    }
    entry_.Selection = std::move(text);
    field_.reset();
    return true;
  }
  bool null() { return false; }
  bool boolean(bool /*value*/) { return false; }
  bool number_float(json::number_float_t /*value*/, const std::string& /*text*/) { return false; }
  bool binary(json::binary_t& /*value*/) { return false; }
  bool start_array(std::size_t /*elements*/) { return false; }
  bool end_array() { return false; }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

 private:
  int depth_ = 0;
  std::optional<std::string> path_;
  std::optional<std::string> field_;
  sizeCacheEntry entry_;
};

// Writes the CBOR subset the cache file uses (maps, texts, integers), each head
// in its shortest form.
class CBORWriter {
 public:
  static constexpr std::uint8_t kUnsigned = 0;
  static constexpr std::uint8_t kNegative = 1;
  static constexpr std::uint8_t kText = 3;
  static constexpr std::uint8_t kMap = 5;

  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  // A major type with its argument: the item's value, length or element count.
  void Head(std::uint8_t major, std::uint64_t argument) {
    const auto type = static_cast<std::uint8_t>(major << 5);
    if (argument < 24) {
      put(type | argument);
    } else if (argument <= 0xff) {
      put(type | 24U);
      put(argument);
    } else if (argument <= 0xffff) {
      put(type | 25U);
      bigEndian(argument, 2);
    } else if (argument <= 0xffffffff) {
      put(type | 26U);
      bigEndian(argument, 4);
    } else {
      put(type | 27U);
      bigEndian(argument, 8);
    }
  }
  void Text(std::string_view text) {
    Head(kText, text.size());
    bytes_.append(text);
  }
  void Integer(int64_t value) {
    // A negative value -n is stored as n - 1.
    if (value >= 0) {
      Head(kUnsigned, static_cast<std::uint64_t>(value));
    } else {
      Head(kNegative, ~static_cast<std::uint64_t>(value));
    }
  }

  std::string Take() && { return std::move(bytes_); }

 private:
  void put(std::uint64_t byte) { bytes_.push_back(static_cast<char>(byte)); }
  void bigEndian(std::uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) put((value >> shift) & 0xff);
  }

  std::string bytes_;
};

}  // namespace

bool SizeCache::FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<SizeCache::FileIdentity> SizeCache::identify(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

void SizeCache::Load(const std::string& path) {
  recorded_.clear();
  const std::optional<FileIdentity> identity = identify(path);
  if (identity && identity == loaded_from_) {
    return;
  }
  loaded_.clear();
  loaded_from_.reset();
  if (!identity) {
    return;
  }
  // A few hundred bytes per downloaded file, for millions of files at most.
  constexpr std::uintmax_t kMaxCacheBytes = std::uintmax_t{4} << 30;
  const auto bytes = core::read_file(path, kMaxCacheBytes);
  auto decoded = bytes ? Decode(*bytes) : std::nullopt;
  if (decoded) {
    loaded_ = std::move(*decoded);
    loaded_from_ = identity;
  }
}

core::Status SizeCache::Save(const std::string& path) {
  if (recorded_.empty() && loaded_from_ && identify(path) == loaded_from_) {
    return {};  // the file already holds exactly these entries
  }
  for (auto& [local_path, entry] : recorded_) {
    loaded_.insert_or_assign(local_path, std::move(entry));
  }
  recorded_.clear();
  loaded_from_.reset();
  if (auto written = WriteFileAtomically(path, Encode(loaded_), 0666); !written) {
    return written;
  }
  loaded_from_ = identify(path);
  return {};
}

std::optional<sizeCacheEntry> SizeCache::Find(const std::string& local_path) const {
  {
    const std::shared_lock lock(recorded_mutex_);
    if (const auto found = recorded_.find(local_path); found != recorded_.end()) {
      return found->second;
    }
  }
  if (const auto found = loaded_.find(local_path); found != loaded_.end()) {
    return found->second;
  }
  return std::nullopt;
}

void SizeCache::Store(const std::string& local_path, sizeCacheEntry entry) {
  const auto loaded = loaded_.find(local_path);
  const bool known = loaded != loaded_.end() && loaded->second == entry;
  const std::unique_lock lock(recorded_mutex_);
  if (known) {
    recorded_.erase(local_path);  // nothing to write for it
  } else {
    recorded_.insert_or_assign(local_path, std::move(entry));
  }
}

std::string SizeCache::Encode(const std::unordered_map<std::string, sizeCacheEntry>& entries) {
  // Keys in byte order, so the same entries always give the same file.
  std::vector<const std::pair<const std::string, sizeCacheEntry>*> sorted;
  sorted.reserve(entries.size());
  std::size_t text_bytes = 0;
  for (const auto& entry : entries) {
    sorted.push_back(&entry);
    text_bytes += entry.first.size() + entry.second.Selection.size();
  }
  std::ranges::sort(sorted, {}, [](const auto* entry) -> const std::string& { return entry->first; });

  CBORWriter out;
  out.Reserve(text_bytes + entries.size() * 40);
  out.Head(CBORWriter::kMap, entries.size());
  for (const auto* entry : sorted) {
    out.Text(entry->first);
    out.Head(CBORWriter::kMap, 2);
    out.Text(kRemoteKey);
    out.Integer(entry->second.Remote);
    out.Text(kSelectionKey);
    out.Text(entry->second.Selection);
  }
  return std::move(out).Take();
}

std::optional<std::unordered_map<std::string, sizeCacheEntry>> SizeCache::Decode(std::string_view bytes) {
  CacheReader reader;
  try {
    if (!nlohmann::json::sax_parse(bytes, &reader, nlohmann::json::input_format_t::cbor) ||
        !reader.finished) {
      return std::nullopt;
    }
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return std::move(reader.entries);
}

}  // namespace getter
