/*
 * Reads a file's header, cuts its records into ranges, and coordinates copying a file out block by
 * block on several threads. Threads copy fixed-size blocks in any order and hand each copy to
 * RecordChain. Under its mutex, RecordChain links blocks strictly in block order, measuring
 * records with RecordSize and carrying next_start_ and damage_ from one block to the next.
 * CopyBlock wraps one such copy, then completes the last record, which may run into later blocks.
 * The rest are the Cursor's out-of-line paths and the error builders used by the decoding
 * templates.
 */
#include "repository-snapshot-format/decode.hpp"

namespace rsfformat {

// The header's length is the reader's position once the index is read, so first_record points just
// past it.
core::Result<Header> ReadHeader(std::string_view file) {
  if (file.empty()) {
    return Header{};
  }
  ByteSource src(file);
  Reader reader;
  auto index = reader.ReadIndex(src);
  if (!index) return std::unexpected(index.error());
  return Header{std::move(*index), reader.IndexVersion(), reader.Pos()};
}

// Walks every record from first_record to the end of the file, noting each start, then groups the
// starts into ranges.
core::Result<std::vector<RecordRange>> SplitRecords(std::string_view file, std::int64_t first_record,
                                                    std::int64_t parts) {
  ByteSource src(file);
  if (auto sought = src.Seek(first_record); !sought) return std::unexpected(sought.error());
  Reader reader;
  std::vector<std::int64_t> starts;
  while (true) {
    const std::int64_t start = src.Offset();
    auto size = reader.StartRecord(src);
    if (!size) {
      if (core::is(size.error(), EndOfFile())) break;
      return std::unexpected(size.error());
    }
    // StartRecord has already read the 4-byte size field, which the size counts, so only *size - 4
    // bytes remain to skip.
    CORE_TRY(reader.Discard(*size - 4, src));
    starts.push_back(start);
  }
  std::vector<RecordRange> ranges;
  const auto records = static_cast<std::int64_t>(starts.size());
  // For example, 10 records and parts 3 give n 3 and chunk 3: records 0–2, 3–5 and 6–9, the last
  // range taking the remainder. A parts of 0 or less counts as 1.
  const std::int64_t n = std::min(records, std::max<std::int64_t>(parts, 1));
  if (n == 0) {
    return ranges;
  }
  const std::int64_t chunk = records / n;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t first = i * chunk;
    const std::int64_t next = i + 1 == n ? records : first + chunk;
    // The last range ends where the walk stopped, at the end of the last record.
    const std::int64_t end = next == records ? src.Offset() : starts[static_cast<std::size_t>(next)];
    ranges.push_back({starts[static_cast<std::size_t>(first)], end, next - first});
  }
  return ranges;
}

namespace {

// Tells the processor that this thread spins on a load.
void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

// blocks_ is a ceiling division using the clamped block_bytes_, which is declared before it. For
// example, first_record 100, file_size 2600 and block_bytes 1000 give 3 blocks.
RecordChain::RecordChain(std::int64_t first_record, std::int64_t file_size, std::int64_t block_bytes,
                         std::string_view file_name)
    : first_record_(first_record),
      file_size_(file_size),
      file_name_(file_name),
      block_bytes_(std::max<std::int64_t>(block_bytes, 1)),
      blocks_(file_size > first_record ? (file_size - first_record + block_bytes_ - 1) / block_bytes_ : 0),
      next_start_(first_record) {}

RecordChain::Span RecordChain::CopyOf(std::int64_t block) const {
  const std::int64_t begin = first_record_ + block * block_bytes_;
  // For example, with block_bytes 1000 and first_record 100, block 2 begins at 2100. In a
  // 2600-byte file its copy is min(1003, 500) = 500 bytes.
  return {begin, std::min(block_bytes_ + 3, file_size_ - begin)};
}

// The caller's copy must stay readable until this returns, because another thread may link this
// block from it.
RecordChain::Link RecordChain::Hand(std::int64_t block, core::Result<std::string_view> copy) {
  std::unique_lock lock(mu_);
  while (static_cast<std::int64_t>(pending_.size()) <= block - collected_) pending_.emplace_back();
  pending_[static_cast<std::size_t>(block - collected_)].copy = std::move(copy);
  // Only the thread handing the next unlinked block links it, together with any handed blocks that
  // follow it.
  if (block == linked_) {
    linkHanded();
    linked_cv_.notify_all();
  } else {
    // The blocks before this one are being copied on other processors and are
    // usually handed over within microseconds: a short spin spares the sleep
    // and the wake-up, a system call each.
    lock.unlock();
    const auto give_up = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (int spins = 1; linked_.load(std::memory_order_acquire) <= block; ++spins) {
      if (spins % 64 == 0 && std::chrono::steady_clock::now() > give_up) break;
      spinPause();
    }
    lock.lock();
  }
  // The wait returns once some thread has linked this block, whether this thread or another.
  linked_cv_.wait(lock, [&] { return block < linked_; });
  Link link = *std::move(pending_[static_cast<std::size_t>(block - collected_)].link);
  pending_[static_cast<std::size_t>(block - collected_)].link.reset();
  // A front slot whose link is empty may still be unlinked; collected_ < linked_ keeps such a slot
  // from being dropped.
  while (!pending_.empty() && !pending_.front().link && collected_ < linked_) {
    pending_.pop_front();
    ++collected_;
  }
  return link;
}

// Stops at the first slot whose copy has not arrived. The release increment pairs with the acquire
// load in Hand's spin.
void RecordChain::linkHanded() {
  while (linked_ - collected_ < static_cast<std::int64_t>(pending_.size())) {
    Pending& next = pending_[static_cast<std::size_t>(linked_ - collected_)];
    if (!next.copy) return;
    next.link = linkBlock(linked_, *next.copy);
    next.copy.reset();
    linked_.fetch_add(1, std::memory_order_release);
  }
}

// A block's records start where the previous block's records ended. If that record runs past this
// block, the loop finds nothing and the block has no records.
RecordChain::Link RecordChain::linkBlock(std::int64_t block, const core::Result<std::string_view>& copy) {
  Link link{{next_start_, next_start_, 0}, {}};
  // Only the first error is kept. Once damage_ holds an error, every later block links no records
  // and carries that error.
  if (damage_ && !copy) damage_ = std::unexpected(copy.error());
  if (damage_) {
    const Span span = CopyOf(block);
    const std::int64_t block_end = std::min(span.begin + block_bytes_, file_size_);
    while (link.records.end < block_end) {
      const std::int64_t offset = link.records.end;
      // offset is below block_end, so it lies within the copy, and the 3 extra bytes of the copy
      // hold its size field.
      auto size = RecordSize(file_name_, offset, copy->substr(static_cast<std::size_t>(offset - span.begin)),
                             file_size_ - offset);
      if (!size) {
        damage_ = std::unexpected(size.error());
        break;
      }
      link.records.end += *size;
      ++link.records.records;
    }
  }
  link.damage = damage_;
  next_start_ = link.records.end;
  return link;
}

core::Result<CopiedBlock> CopyBlock(const MappedFile& file, RecordChain& chain, std::int64_t block,
                                    const std::function<char*(std::size_t bytes)>& allocate) {
  const RecordChain::Span copy = chain.CopyOf(block);
  // For example, a 1003-byte copy gets 1003 + 250 = 1253 bytes of room.
  const auto room = static_cast<std::size_t>(copy.size + copy.size / 4);
  char* bytes = allocate(room);
  const core::Status copied = file.ReadAt(copy.begin, std::span(bytes, static_cast<std::size_t>(copy.size)));
  CopiedBlock out{copied ? chain.Hand(block, std::string_view(bytes, static_cast<std::size_t>(copy.size)))
                         : chain.Hand(block, std::unexpected(copied.error())),
                  {}};
  const RecordRange& records = out.link.records;
  if (records.records == 0) return out;
  const auto length = static_cast<std::size_t>(records.end - records.begin);
  // Room is measured from copy.begin, because the buffer starts there.
  if (records.end - copy.begin > static_cast<std::int64_t>(room)) {
    char* whole = allocate(length);
    CORE_TRY(file.ReadAt(records.begin, std::span(whole, length)));
    out.records = std::string_view(whole, length);
    return out;
  }
  const std::int64_t copied_end = copy.begin + copy.size;
  // The tail past the copy goes into the room that follows it in the same buffer.
  if (records.end > copied_end) {
    CORE_TRY(file.ReadAt(copied_end,
                         std::span(bytes + copy.size, static_cast<std::size_t>(records.end - copied_end))));
  }
  out.records = std::string_view(bytes + (records.begin - copy.begin), length);
  return out;
}

namespace detail {

// Repeats the short read on a copy of the source positioned at the cursor, so the error carries
// the source's own wording and offset.
bool Cursor::failRead(std::int64_t n) {
  ByteSource here = src_;
  (void)here.Discard(Pos());
  return Fail(here.Read(n).error());
}

bool Cursor::Skip(const IndexEntry& entry) {
  ByteSource here = src_;
  (void)here.Discard(Pos());
  Reader skipper;
  core::Status skipped = skipper.SkipValue(here, entry);
  // The cursor advances by what the skipper consumed, even when skipping failed.
  at_ += skipper.Pos();
  return skipped || Fail(skipped.error());
}

std::string JoinPath(std::string_view parent, std::string_view name) {
  // For example, "a" and "b" give "a.b". A top-level field, whose parent is empty, keeps its own
  // name.
  return parent.empty() ? std::string(name) : fmt::format("{}.{}", parent, name);
}

core::Error TypeMismatch(std::string_view path, std::int64_t file_type, std::string_view expected) {
  return core::errorf("field {} has type {} in the file where the record kind needs {}", path, file_type,
                      expected);
}

core::Error FixedWidthMismatch(std::string_view path, const IndexEntry& entry, std::int64_t width) {
  if (entry.FieldType != kTypeFixedString) {
    return core::errorf("field {} has type {} in the file where the record kind needs a fixed string of {} bytes",
                        path, entry.FieldType, width);
  }
  return core::errorf("field {} is a fixed string of {} bytes in the file where the record kind needs {}", path,
                      entry.FieldSize, width);
}

core::Error KeyMismatch(std::string_view path, const IndexEntry& entry, std::int64_t width,
                        std::int64_t type) {
  // A width of 0 means the kind's array has no key, so the file must have one.
  if (width == 0) {
    return core::errorf("field {} is keyed in the file (key type {}, size {}) but not in the record kind",
                        path, entry.IndexType, entry.IndexSize);
  }
  return core::errorf(
      "field {} has key type {} of size {} in the file where the record kind has type {} of size {}", path,
      entry.Indexed ? entry.IndexType : 0, entry.Indexed ? entry.IndexSize : 0, type, width);
}

core::Error NotPlainElements(std::string_view path) {
  return core::errorf("field {} has record elements in the file where the record kind has plain values",
                      path);
}

core::Error InRecord(const core::Error& err, std::int64_t offset) {
  // A read cut short by the record's end names the record already.
  if (core::is(err, UnexpectedEndOfFile())) return err;
  return core::wrapf(err, "record at offset {}: {}", offset, err);
}

core::Error ArrayError(std::string_view name, std::int64_t offset, std::string_view problem) {
  return core::errorf("array {} at offset {}: {}", name, offset, problem);
}

// offset is where the value starts, taken before it was read.
core::Error OutOfRange(std::string_view name, std::int64_t value, std::int64_t offset) {
  return core::errorf("field {}: value {} at offset {} is out of range", name, value, offset);
}

}  // namespace detail
}  // namespace rsfformat
