#include "cmd/zelv-offline-downloader/downloader/size_cache.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"

namespace getter {
namespace {

constexpr std::string_view kRemoteKey = "Remote";
constexpr std::string_view kSelectionKey = "Selection";

// Reads the CBOR subset the cache file uses: a map of local paths to maps of
// "Remote" (integer) and "Selection" (text), definite lengths only, and nothing
// after it. Anything else is refused at once, so a damaged or crafted file can
// neither nest deeply nor make it allocate. The texts it gives are views of the
// bytes read: loading a large cache copies none of them.
class CBORReader {
 public:
  explicit CBORReader(std::string_view bytes) : bytes_(bytes) {}

  // Calls `entry` (path, remote size, selection key) for every entry, in file
  // order, after `count` (the number of entries); false when the bytes are not
  // a cache file, which may come after some entries were given.
  template <class Count, class Entry>
  bool ForEach(Count&& count, Entry&& entry) {
    const std::optional<std::uint64_t> entries = head(kMap);
    // Every entry takes at least two bytes: a bound for what `count` reserves.
    if (!entries || *entries > (bytes_.size() - at_) / 2) {
      return false;
    }
    count(static_cast<std::size_t>(*entries));
    for (std::uint64_t i = 0; i < *entries; ++i) {
      const std::optional<std::string_view> path = text();
      const std::optional<std::uint64_t> fields = head(kMap);
      if (!path || !fields) {
        return false;
      }
      int64_t remote = 0;
      std::string_view selection;
      for (std::uint64_t field = 0; field < *fields; ++field) {
        const std::optional<std::string_view> name = text();
        if (name == kRemoteKey) {
          const std::optional<int64_t> value = integer();
          if (!value) {
            return false;
          }
          remote = *value;
        } else if (name == kSelectionKey) {
          const std::optional<std::string_view> value = text();
          if (!value) {
            return false;
          }
          selection = *value;
        } else {
          return false;
        }
      }
      entry(*path, remote, selection);
    }
    return at_ == bytes_.size();
  }

 private:
  static constexpr std::uint8_t kUnsigned = 0;
  static constexpr std::uint8_t kNegative = 1;
  static constexpr std::uint8_t kText = 3;
  static constexpr std::uint8_t kMap = 5;

  // The argument of the next head if it has major type `major`.
  std::optional<std::uint64_t> head(std::uint8_t major) {
    if (at_ >= bytes_.size() || static_cast<std::uint8_t>(bytes_[at_]) >> 5 != major) {
      return std::nullopt;
    }
    const std::uint8_t info = static_cast<std::uint8_t>(bytes_[at_++]) & 0x1f;
    if (info < 24) {
      return info;
    }
    if (info > 27) {
      return std::nullopt;  // reserved, or an indefinite length
    }
    const std::size_t width = std::size_t{1} << (info - 24);
    if (bytes_.size() - at_ < width) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = value << 8 | static_cast<std::uint8_t>(bytes_[at_++]);
    }
    return value;
  }
  std::optional<std::string_view> text() {
    const std::optional<std::uint64_t> length = head(kText);
    if (!length || *length > bytes_.size() - at_) {
      return std::nullopt;
    }
    const std::string_view value = bytes_.substr(at_, *length);
    at_ += *length;
    return value;
  }
  std::optional<int64_t> integer() {
    if (at_ >= bytes_.size()) {
      return std::nullopt;
    }
    const auto major = static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes_[at_]) >> 5);
    if (major != kUnsigned && major != kNegative) {
      return std::nullopt;
    }
    const std::optional<std::uint64_t> value = head(major);
    if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    // A negative value -n is stored as n - 1.
    return major == kUnsigned ? static_cast<int64_t>(*value) : -1 - static_cast<int64_t>(*value);
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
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
  file_ = {};
  mapped_.reset();
  written_.clear();
  loaded_from_.reset();
  if (!identity) {
    return;
  }
  // A few hundred bytes per downloaded file, for millions of files at most.
  constexpr std::size_t kMaxCacheBytes = std::size_t{4} << 30;
  mapped_ = Mapping::Open(path, kMaxCacheBytes);
  if (mapped_) {
    file_ = mapped_->bytes();
    if (index()) {
      loaded_from_ = identity;
    }
  }
}

std::optional<SizeCache::Mapping> SizeCache::Mapping::Open(const std::string& path, std::size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat info {};
  void* start = MAP_FAILED;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::uintmax_t>(info.st_size) <= max_bytes) {
    start =
        ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  }
  ::close(fd);
  if (start == MAP_FAILED) {
    return std::nullopt;
  }
  return Mapping(std::string_view(static_cast<const char*>(start), static_cast<std::size_t>(info.st_size)));
}

SizeCache::Mapping& SizeCache::Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Mapping old(std::exchange(bytes_, std::exchange(other.bytes_, {})));
  }
  return *this;
}

SizeCache::Mapping::~Mapping() {
  if (!bytes_.empty()) {
    ::munmap(const_cast<char*>(bytes_.data()), bytes_.size());
  }
}

bool SizeCache::index() {
  loaded_.clear();
  const bool read = CBORReader(file_).ForEach(
      [&](std::size_t count) { loaded_.reserve(count); },
      [&](std::string_view path, int64_t remote, std::string_view selection) {
        loaded_.insert_or_assign(path, LoadedEntry{remote, selection});
      });
  if (!read) {
    loaded_.clear();
  }
  return read;
}

core::Status SizeCache::Save(const std::string& path) {
  if (recorded_.empty() && loaded_from_ && identify(path) == loaded_from_) {
    return {};  // the file already holds exactly these entries
  }
  std::vector<EntryView> entries;
  entries.reserve(loaded_.size() + recorded_.size());
  for (const auto& [local_path, entry] : loaded_) {
    if (!recorded_.contains(std::string(local_path))) {
      entries.push_back({local_path, entry.Remote, entry.Selection});
    }
  }
  for (const auto& [local_path, entry] : recorded_) {
    entries.push_back({local_path, entry.Remote, entry.Selection});
  }
  std::string encoded = encode(entries);
  const core::Status written = WriteFileAtomically(path, encoded, 0666);
  // The entries stay in memory either way; a file that failed to be written
  // is read again by the next load.
  loaded_.clear();
  recorded_.clear();
  written_ = std::move(encoded);
  file_ = written_;
  (void)index();
  mapped_.reset();  // after the entries it held were encoded
  loaded_from_ = written ? identify(path) : std::nullopt;
  return written;
}

std::optional<sizeCacheEntry> SizeCache::Find(const std::string& local_path) const {
  {
    const std::shared_lock lock(recorded_mutex_);
    if (const auto found = recorded_.find(local_path); found != recorded_.end()) {
      return found->second;
    }
  }
  if (const auto found = loaded_.find(std::string_view(local_path)); found != loaded_.end()) {
    return sizeCacheEntry{found->second.Remote, std::string(found->second.Selection)};
  }
  return std::nullopt;
}

void SizeCache::Store(const std::string& local_path, sizeCacheEntry entry) {
  const auto loaded = loaded_.find(std::string_view(local_path));
  const bool known = loaded != loaded_.end() && loaded->second.Remote == entry.Remote &&
                     loaded->second.Selection == entry.Selection;
  const std::unique_lock lock(recorded_mutex_);
  if (known) {
    recorded_.erase(local_path);  // nothing to write for it
  } else {
    recorded_.insert_or_assign(local_path, std::move(entry));
  }
}

std::string SizeCache::encode(std::vector<EntryView>& entries) {
  // Keys in byte order, so the same entries always give the same file.
  std::ranges::sort(entries, {}, &EntryView::Path);
  std::size_t text_bytes = 0;
  for (const EntryView& entry : entries) {
    text_bytes += entry.Path.size() + entry.Selection.size();
  }
  CBORWriter out;
  out.Reserve(text_bytes + entries.size() * 40);
  out.Head(CBORWriter::kMap, entries.size());
  for (const EntryView& entry : entries) {
    out.Text(entry.Path);
    out.Head(CBORWriter::kMap, 2);
    out.Text(kRemoteKey);
    out.Integer(entry.Remote);
    out.Text(kSelectionKey);
    out.Text(entry.Selection);
  }
  return std::move(out).Take();
}

std::string SizeCache::Encode(const std::unordered_map<std::string, sizeCacheEntry>& entries) {
  std::vector<EntryView> views;
  views.reserve(entries.size());
  for (const auto& [local_path, entry] : entries) {
    views.push_back({local_path, entry.Remote, entry.Selection});
  }
  return encode(views);
}

std::optional<std::unordered_map<std::string, sizeCacheEntry>> SizeCache::Decode(std::string_view bytes) {
  std::unordered_map<std::string, sizeCacheEntry> entries;
  const bool read = CBORReader(bytes).ForEach(
      [&](std::size_t count) { entries.reserve(count); },
      [&](std::string_view path, int64_t remote, std::string_view selection) {
        entries.insert_or_assign(std::string(path), sizeCacheEntry{remote, std::string(selection)});
      });
  return read ? std::optional(std::move(entries)) : std::nullopt;
}

}  // namespace getter
