#include "cmd/zelv-offline-downloader/downloader/size_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "core/file.hpp"

namespace getter {
namespace {

constexpr std::string_view kRemoteKey = "Remote";
constexpr std::string_view kSelectionKey = "Selection";

// The CBOR major types of the cache file: a map of local paths to maps of
// "Remote" (integer) and "Selection" (text).
constexpr std::uint8_t kUnsigned = 0;
constexpr std::uint8_t kNegative = 1;
constexpr std::uint8_t kText = 3;
constexpr std::uint8_t kMap = 5;

// Reads the CBOR subset the cache file uses: definite lengths only, integers
// that fit 64 signed bits. Every read checks the bytes left, so a damaged or
// crafted file can neither read out of bounds nor make it allocate.
class CBORReader {
 public:
  explicit CBORReader(std::string_view bytes) : rest_(bytes) {}

  bool AtEnd() const { return rest_.empty(); }
  std::size_t Left() const { return rest_.size(); }

  // The argument of the next item when its major type is `major`.
  std::optional<std::uint64_t> Head(std::uint8_t major) {
    if (rest_.empty() || static_cast<std::uint8_t>(rest_.front()) >> 5 != major) {
      return std::nullopt;
    }
    const auto info = static_cast<std::uint8_t>(rest_.front() & 0x1f);
    rest_.remove_prefix(1);
    if (info < 24) {
      return info;
    }
    if (info > 27) {
      return std::nullopt;  // indefinite lengths and reserved values
    }
    const std::size_t width = std::size_t{1} << (info - 24);
    if (rest_.size() < width) {
      return std::nullopt;
    }
    std::uint64_t argument = 0;
    for (std::size_t i = 0; i < width; ++i) {
      argument = (argument << 8) | static_cast<std::uint8_t>(rest_[i]);
    }
    rest_.remove_prefix(width);
    return argument;
  }
  std::optional<std::string_view> Text() {
    const auto length = Head(kText);
    if (!length || *length > rest_.size()) {
      return std::nullopt;
    }
    const std::string_view text = rest_.substr(0, *length);
    rest_.remove_prefix(*length);
    return text;
  }
  std::optional<int64_t> Integer() {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max());
    if (rest_.empty()) {
      return std::nullopt;
    }
    const bool negative = static_cast<std::uint8_t>(rest_.front()) >> 5 == kNegative;
    const auto argument = Head(negative ? kNegative : kUnsigned);
    if (!argument || *argument > kMax) {
      return std::nullopt;
    }
    // A negative value -n is stored as n - 1.
    return negative ? -1 - static_cast<int64_t>(*argument) : static_cast<int64_t>(*argument);
  }

 private:
  std::string_view rest_;
};

// One entry's fields: "Remote" (integer) and "Selection" (text), each optional.
std::optional<sizeCacheEntry> readEntry(CBORReader& in) {
  const auto fields = in.Head(kMap);
  if (!fields || *fields > in.Left()) {
    return std::nullopt;
  }
  sizeCacheEntry entry;
  for (std::uint64_t i = 0; i < *fields; ++i) {
    const auto name = in.Text();
    if (name == kRemoteKey) {
      const auto remote = in.Integer();
      if (!remote) {
        return std::nullopt;
      }
      entry.Remote = *remote;
    } else if (name == kSelectionKey) {
      const auto selection = in.Text();
      if (!selection) {
        return std::nullopt;
      }
      entry.Selection = *selection;
    } else {
      return std::nullopt;
    }
  }
  return entry;
}

// Writes the CBOR subset the cache file uses (maps, texts, integers), each head
// in its shortest form.
class CBORWriter {
 public:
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
  out.Head(kMap, entries.size());
  for (const auto* entry : sorted) {
    out.Text(entry->first);
    out.Head(kMap, 2);
    out.Text(kRemoteKey);
    out.Integer(entry->second.Remote);
    out.Text(kSelectionKey);
    out.Text(entry->second.Selection);
  }
  return std::move(out).Take();
}

std::optional<std::unordered_map<std::string, sizeCacheEntry>> SizeCache::Decode(std::string_view bytes) {
  CBORReader in(bytes);
  const auto count = in.Head(kMap);
  // Each entry takes at least two bytes: refuse a count the file cannot hold.
  if (!count || *count > in.Left() / 2) {
    return std::nullopt;
  }
  std::unordered_map<std::string, sizeCacheEntry> entries;
  entries.reserve(*count);
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto local_path = in.Text();
    if (!local_path) {
      return std::nullopt;
    }
    auto entry = readEntry(in);
    if (!entry) {
      return std::nullopt;
    }
    entries.insert_or_assign(std::string(*local_path), std::move(*entry));
  }
  if (!in.AtEnd()) {
    return std::nullopt;
  }
  return entries;
}

}  // namespace getter
