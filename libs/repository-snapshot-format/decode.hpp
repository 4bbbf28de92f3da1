#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/format.hpp"
#include "repository-snapshot-format/kind.hpp"
#include "repository-snapshot-format/reader.hpp"

// Whole-record decoding of a record kind. A decoder is compiled once against a
// file's index: fields the kind declares are read into their members, fields it
// does not know are skipped by their index types, and the file's field order
// rules. Every size is checked against the bytes that are really there, so a
// truncated or corrupt file gives an error naming the offset, never a dropped
// or misread record.
namespace rsfformat {

// What the header of a file holds.
struct Header {
  Index index;
  std::int64_t version = 0;       // 1 or 2; 0 for an empty file
  std::int64_t first_record = 0;  // the offset of the first record: the header's length
};

// Reads the header. An empty file is a valid file without records: version 0,
// no index (a writer that writes no record writes nothing).
core::Result<Header> ReadHeader(std::string_view file);

// A run of whole records: bytes [begin, end) of the file.
struct RecordRange {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t records = 0;

  bool operator==(const RecordRange&) const = default;
};

// Finds a file's records from a record start to the end of the file, block by
// block, so that several threads can copy the file out at once: the bytes are
// cut into blocks of a fixed size, which the threads copy in any order, and
// each block gets the records that start in it, found from the size fields in
// the copies in block order. Linking a block only reads its records' size
// fields from a copy already made: the one step that runs in file order costs
// a few loads per record, and no read of the file. Thread-safe.
class RecordChain {
 public:
  // Damage is reported naming the file `file_name`, which must outlive the chain.
  RecordChain(std::int64_t first_record, std::int64_t file_size, std::int64_t block_bytes,
              std::string_view file_name = {});

  std::int64_t Blocks() const { return blocks_; }

  // The bytes of the file to copy for `block`: the block and the 3 bytes after
  // it, as far as the file goes, so that the copy holds the size field of every
  // record that starts in the block.
  struct Span {
    std::int64_t begin = 0;
    std::int64_t size = 0;
  };
  Span CopyOf(std::int64_t block) const;

  // What linking a block found: the records that start in it and, if a record in
  // it or before it is damaged (or a copy failed), the error, with `records` the
  // whole records of the block before the damage.
  struct Link {
    RecordRange records;
    core::Status damage;
  };

  // Hands over the copy of `block` (the bytes of CopyOf(block), or why they
  // could not be copied) and waits until the blocks before it are linked. Called
  // once per block, from any thread, in any order; every block before it must
  // be handed over too, or the call waits for ever.
  Link Hand(std::int64_t block, core::Result<std::string_view> copy);

 private:
  // A block from the first not yet collected on.
  struct Pending {
    std::optional<core::Result<std::string_view>> copy;
    std::optional<Link> link;
  };
  // Under the lock: links every handed-over block that follows the linked ones.
  void linkHanded();
  Link linkBlock(std::int64_t block, const core::Result<std::string_view>& copy);

  static constexpr std::chrono::microseconds kSpinBeforeSleep{50};

  const std::int64_t first_record_;
  const std::int64_t file_size_;
  const std::string_view file_name_;
  const std::int64_t block_bytes_;
  const std::int64_t blocks_;

  std::mutex mu_;
  std::condition_variable linked_cv_;
  std::deque<Pending> pending_;  // blocks collected_ on
  std::int64_t collected_ = 0;   // blocks whose link was taken
  std::atomic<std::int64_t> linked_{0};  // blocks linked; changed under the lock, read without it too
  std::int64_t next_start_ = 0;  // the start of the first record of no linked block
  core::Status damage_;          // once a block is damaged, every later one is
};

// The records that start in one block of a RecordChain, copied out of the file.
struct CopiedBlock {
  RecordChain::Link link;
  std::string_view records;  // the bytes of link.records, when it has any
};

// Copies `block` out of `file` (ReadAt: copies, not the mapping) into memory
// from allocate(bytes) -> char*, hands it to `chain`, and completes the last
// record that starts in it, which usually runs on into the next block: the
// first allocation leaves room for a quarter block's worth of it (a record is
// far smaller than a block, and every byte of room is fresh memory to fault
// in), and a longer one is read whole into a second allocation (the first one
// is no longer needed then: its memory may be handed out again).
// A block that cannot be read is damage in the chain; a tail that cannot be
// read is an error.
core::Result<CopiedBlock> CopyBlock(const MappedFile& file, RecordChain& chain, std::int64_t block,
                                    const std::function<char*(std::size_t bytes)>& allocate);

// Finds the record boundaries from `first_record` to the end of the file and cuts
// them into min(records, parts) ranges of records/n records each, the last range
// taking the remainder. No records give no ranges; a record that runs past the end
// of the file is an error.
core::Result<std::vector<RecordRange>> SplitRecords(std::string_view file, std::int64_t first_record,
                                                    std::int64_t parts);

namespace detail {

// How one record (or array element) of a kind is laid out in a particular file.
struct Plan {
  struct Step {
    int field = -1;  // the kind's field that the file's entry fills; -1: skipped
    IndexEntry entry;
    std::shared_ptr<const Plan> element;  // the plan of an array's record elements
  };
  std::vector<Step> steps;
  std::vector<int> absent;    // optional fields the file lacks
  std::int64_t min_size = 0;  // the fewest bytes one value takes
  bool kind_order = false;    // the steps are the kind's fields in the kind's order
};

std::string JoinPath(std::string_view parent, std::string_view name);

core::Error TypeMismatch(std::string_view path, std::int64_t file_type, std::string_view expected);
core::Error FixedWidthMismatch(std::string_view path, const IndexEntry& entry, std::int64_t width);
core::Error KeyMismatch(std::string_view path, const IndexEntry& entry, std::int64_t width,
                        std::int64_t type);
core::Error NotPlainElements(std::string_view path);

// Errors while decoding are wrapped with the offset of the record they occurred
// in, but for a read cut short by the record's end, which names it already.
core::Error InRecord(const core::Error& err, std::int64_t offset);
core::Error ArrayError(std::string_view name, std::int64_t offset, std::string_view problem);
core::Error OutOfRange(std::string_view name, std::int64_t value, std::int64_t offset);

template <RecordKind T>
core::Result<std::shared_ptr<const Plan>> CompilePlan(const Index& list, std::int64_t version,
                                                      std::string_view parent);

// Checks that the file's entry can fill field I of T; compiles the plan of its record elements.
template <RecordKind T, std::size_t I>
core::Status CompileStep(const IndexEntry& entry, Plan::Step& step, std::int64_t version,
                         const std::string& path) {
  using M = kind::MemberOf<T, I>;
  const std::int64_t type = entry.FieldType;
  if constexpr (kind::Array<M>) {
    using E = kind::ElementOf<M>;
    if (type != kTypeArray) return std::unexpected(TypeMismatch(path, type, "an array"));
    if constexpr (RecordKind<E>) {
      constexpr kind::KeyShape key = kind::ArrayKey<T, I>();
      if (version >= 2 &&
          (entry.Indexed != (key.width > 0) ||
           (key.width > 0 && (entry.IndexSize != key.width || entry.IndexType != key.type)))) {
        return std::unexpected(KeyMismatch(path, entry, key.width, key.type));
      }
      auto element = CompilePlan<E>(entry.Subfields, version, path);
      if (!element) return std::unexpected(element.error());
      step.element = std::move(*element);
    } else if (!entry.Subfields.empty()) {
      return std::unexpected(NotPlainElements(path));
    }
  } else if constexpr (std::same_as<M, std::string>) {
    // A string is fixed-width in the file exactly when the kind declares it so,
    // and then with the declared width: anything else would not write back.
    constexpr std::int64_t fixed = kind::kField<T, I>.fixed;
    if (fixed > 0 && (type != kTypeFixedString || entry.FieldSize != fixed)) {
      return std::unexpected(FixedWidthMismatch(path, entry, fixed));
    }
    if (fixed == 0 && type != kTypeString) return std::unexpected(TypeMismatch(path, type, "a string"));
  } else {
    constexpr std::int64_t expected = kind::ScalarType<M>(0);
    if (type != expected) {
      return std::unexpected(TypeMismatch(path, type,
                                          expected == kTypeBool  ? "a boolean"
                                          : expected == kTypeInt ? "an integer"
                                                                 : "a float"));
    }
  }
  return {};
}

template <RecordKind T>
core::Result<std::shared_ptr<const Plan>> CompilePlan(const Index& list, std::int64_t version,
                                                      std::string_view parent) {
  static_assert(kind::ValidKind<T>());
  auto plan = std::make_shared<Plan>();
  std::array<bool, kind::kFieldCount<T>> seen{};
  for (const IndexEntry& entry : list) {
    Plan::Step& step = plan->steps.emplace_back();
    step.entry = entry;
    step.entry.Subfields.clear();  // the element plan holds what is needed of them
    const std::string path = JoinPath(parent, entry.FieldName);
    core::Status compiled;
    kind::ForEachField<T>([&](auto i) {
      constexpr auto spec = kind::kField<T, i>;
      if constexpr (!spec.key_only) {
        if (step.field >= 0 || seen[i] || spec.name != entry.FieldName) return;
        seen[i] = true;
        step.field = static_cast<int>(i);
        compiled = CompileStep<T, i>(entry, step, version, path);
      }
    });
    if (!compiled) return std::unexpected(compiled.error());
    plan->min_size += MinValueSize(entry);
  }
  core::Status complete;
  kind::ForEachField<T>([&](auto i) {
    constexpr auto spec = kind::kField<T, i>;
    if (!complete || spec.key_only || seen[i]) return;
    if (spec.optional) {
      plan->absent.push_back(static_cast<int>(i));
    } else {
      complete =
          std::unexpected(core::wrapf(FieldNotFound(), "field not found: {}", JoinPath(parent, spec.name)));
    }
  });
  if (!complete) return std::unexpected(complete.error());
  std::size_t in_order = 0;
  kind::ForEachField<T>([&](auto i) {
    if constexpr (!kind::kField<T, i>.key_only) {
      if (in_order < plan->steps.size() && plan->steps[in_order].field == static_cast<int>(i)) ++in_order;
    }
  });
  plan->kind_order = in_order == plan->steps.size() && plan->absent.empty();
  return std::shared_ptr<const Plan>(std::move(plan));
}

// The bytes of a source from its position on, read in place by the decoder: a
// read only checks the bounds and is inlined. The decoding functions return
// false when they fail, the cursor keeping why: the error is built only then,
// off the path that every value takes.
class Cursor {
 public:
  explicit Cursor(const ByteSource& src)
      : src_(src), begin_(src.Peek().data()), at_(begin_), end_(begin_ + src.Peek().size()) {}

  // The file offset of the next byte.
  std::int64_t Offset() const { return src_.Offset() + Pos(); }
  // The bytes read so far, and the bytes left.
  std::int64_t Pos() const { return at_ - begin_; }
  std::int64_t Remaining() const { return end_ - at_; }

  // n bytes viewed in place; on a short read (or a negative n), false with the
  // error the source gives there.
  [[gnu::always_inline]] bool Read(std::int64_t n, std::string_view& out) {
    if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(Remaining())) return failRead(n);
    out = std::string_view(at_, static_cast<std::size_t>(n));
    at_ += n;
    return true;
  }

  // One u32, as Read fails.
  [[gnu::always_inline]] bool ReadSize(std::int64_t& out) {
    if (Remaining() < 4) return failRead(4);
    out = Reader::LoadU32(at_);
    at_ += 4;
    return true;
  }

  // Skips one value of the entry's type as the field reader does.
  bool Skip(const IndexEntry& entry);

  // Keeps why decoding failed; false.
  bool Fail(core::Error error) {
    error_ = std::move(error);
    return false;
  }
  const core::Error& Error() const { return *error_; }

 private:
  [[gnu::cold]] bool failRead(std::int64_t n);

  const ByteSource& src_;
  const char* begin_;
  const char* at_;
  const char* end_;
  std::optional<core::Error> error_;
};

// Overwrites a string with bytes, in the storage it already has when that is
// large enough. The size handed to the operation is not used: when the string
// grows, g++ 12's library hands over the new capacity instead.
[[gnu::always_inline]] inline void Assign(std::string& out, std::string_view bytes) {
  if (out.size() == bytes.size()) {  // a fixed width, or a value as long as the one before
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return;
  }
  out.resize_and_overwrite(bytes.size(), [&](char* data, std::size_t) {
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
  });
}

template <RecordKind T>
bool DecodeFields(T& out, Cursor& in, const Plan& plan);
template <RecordKind T>
bool DecodeInKindOrder(T& out, Cursor& in, const Plan& plan);

// Whether an element is a record with a list among its fields.
template <class E>
consteval bool HoldsLists() {
  if constexpr (RecordKind<E>) {
    bool lists = false;
    kind::ForEachField<E>([&](auto i) { lists = lists || kind::Array<kind::MemberOf<E, i>>; });
    return lists;
  } else {
    return false;
  }
}

// Resizes a list whose elements are about to be overwritten, so that decoding
// record after record into one value barely allocates: what was decoded before
// lends its storage to what is decoded next.
// - Elements that hold lists (a package's snapshots), when cut off, wait in a
//   per-thread pool for the next list of their type to grow, with their lists
//   and everything in them.
// - A short list of flat elements (a snapshot's files) that must change length
//   is swapped whole for one of the length it needs, from a per-thread pool of
//   such lists by length: moving flat elements one by one costs more than
//   making them anew, and swapping a list costs nothing.
// - A longer list of flat elements is resized.
template <class E>
void ResizeForOverwrite(std::vector<E>& list, std::size_t count) {
  if (list.size() == count) return;
  if constexpr (HoldsLists<E>()) {
    static constexpr std::size_t kMaxPooled = 1024;
    thread_local std::vector<E> pool;
    while (list.size() > count) {
      if (pool.size() < kMaxPooled) pool.push_back(std::move(list.back()));
      list.pop_back();
    }
    if (list.size() < count) list.reserve(count);
    while (list.size() < count && !pool.empty()) {
      list.push_back(std::move(pool.back()));
      pool.pop_back();
    }
    list.resize(count);
  } else {
    static constexpr std::size_t kShortLists = 8;  // lengths 0 to 7
    static constexpr std::size_t kListsPerLength = 16;
    thread_local std::array<std::vector<std::vector<E>>, kShortLists> lists;
    if (list.size() < kShortLists && lists[list.size()].size() < kListsPerLength) {
      lists[list.size()].push_back(std::exchange(list, {}));
    }
    if (count < kShortLists && !lists[count].empty()) {
      list = std::move(lists[count].back());
      lists[count].pop_back();
    } else {
      list.resize(count);
    }
  }
}

// A scalar of the kind's type; a string of `Fixed` bytes when that is not 0
// (the plan holds only files whose strings have the kind's widths).
template <class M, std::int64_t Fixed>
[[gnu::always_inline]] inline bool DecodeScalar(M& out, std::string_view name, Cursor& in) {
  std::string_view bytes;
  if constexpr (std::same_as<M, bool>) {
    if (!in.Read(1, bytes)) return false;
    out = bytes[0] == 1;
  } else if constexpr (kind::Integer<M>) {
    const std::int64_t offset = in.Offset();
    if (!in.Read(kIntSlotSize, bytes)) return false;
    const std::int64_t value = IntSlotValue(bytes);
    if (value < std::numeric_limits<M>::min() || value > std::numeric_limits<M>::max()) {
      return in.Fail(OutOfRange(name, value, offset));
    }
    out = static_cast<M>(value);
  } else if constexpr (std::floating_point<M>) {
    if (!in.Read(8, bytes)) return false;
    double value;
    std::memcpy(&value, bytes.data(), 8);
    out = static_cast<M>(value);
  } else {
    std::int64_t length = Fixed;
    if (Fixed == 0 && !in.ReadSize(length)) return false;
    if (!in.Read(length, bytes)) return false;
    Assign(out, bytes);
  }
  return true;
}

template <RecordKind T, std::size_t I>
bool DecodeArray(kind::MemberOf<T, I>& out, const Plan::Step& step, Cursor& in) {
  constexpr auto spec = kind::kField<T, I>;
  using M = kind::MemberOf<T, I>;
  using E = kind::ElementOf<M>;
  const std::int64_t offset = in.Offset();
  const std::int64_t start = in.Pos();
  std::int64_t size = 0;
  std::int64_t count = 0;
  if (!in.ReadSize(size) || !in.ReadSize(count)) return false;
  if (size < 8) {
    return in.Fail(ArrayError(spec.name, offset, fmt::format("size {} is smaller than its header", size)));
  }
  const std::int64_t payload = size - 8;
  if (payload > in.Remaining()) {
    return in.Fail(ArrayError(spec.name, offset, fmt::format("size {} runs past the end of the file", size)));
  }
  constexpr kind::KeyShape key = kind::ArrayKey<T, I>();
  std::int64_t element_min = 0;
  if constexpr (RecordKind<E>) {
    element_min = step.element->min_size;
  } else if constexpr (std::same_as<E, std::string>) {
    element_min = spec.fixed > 0 ? spec.fixed : 4;
  } else {
    element_min = kind::ScalarType<E>(0) == kTypeBool  ? 1
                  : kind::ScalarType<E>(0) == kTypeInt ? kIntSlotSize
                                                       : 8;
  }
  const std::int64_t block = count * (key.width > 0 ? key.width + 4 : 0);
  if (block > payload || count > (payload - block) / std::max<std::int64_t>(element_min, 1)) {
    return in.Fail(
        ArrayError(spec.name, offset, fmt::format("{} elements do not fit in {} bytes", count, size)));
  }
  if constexpr (kind::ArrayTraits<M>::kKind == kKindList) {
    ResizeForOverwrite(out, static_cast<std::size_t>(count));
  } else if (count != static_cast<std::int64_t>(out.size())) {
    return in.Fail(ArrayError(spec.name, offset,
                              fmt::format("{} elements where the record kind has {}", count, out.size())));
  }
  std::string_view keys;
  if constexpr (key.width > 0) {
    if (!in.Read(block, keys)) return false;
  }
  const auto each = [&](auto decode) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::int64_t element_start = in.Pos();
      if (!decode(out[i])) return false;
      if constexpr (key.width > 0) {
        const std::string_view entry(keys.data() + i * (key.width + 4), key.width + 4);
        constexpr int key_field = kind::FieldPosition<E>(spec.key);
        auto& key_value = out[i].*(kind::kField<E, key_field>.member);
        if constexpr (key.type == kKeyString) {
          Assign(key_value, std::string_view(entry.data(), key.width));
        } else {
          const std::int64_t value = IntSlotValue(std::string_view(entry.data(), key.width));
          using K = std::remove_cvref_t<decltype(key_value)>;
          if (value < std::numeric_limits<K>::min() || value > std::numeric_limits<K>::max()) {
            return in.Fail(OutOfRange(spec.key, value, offset));
          }
          key_value = static_cast<K>(value);
        }
        const std::int64_t length = Reader::LoadU32(entry.data() + key.width);
        if (in.Pos() - element_start != length) {
          return in.Fail(ArrayError(spec.name, offset,
                                    fmt::format("element {} takes {} bytes where its key says {}", i,
                                                in.Pos() - element_start, length)));
        }
      }
    }
    return true;
  };
  if constexpr (RecordKind<E>) {
    const Plan& plan = *step.element;
    if (!(plan.kind_order ? each([&](E& element) { return DecodeInKindOrder(element, in, plan); })
                          : each([&](E& element) { return DecodeFields(element, in, plan); }))) {
      return false;
    }
  } else {
    if (!each([&](E& element) { return DecodeScalar<E, spec.fixed>(element, spec.name, in); })) return false;
  }
  if (in.Pos() - start != size) {
    return in.Fail(
        ArrayError(spec.name, offset,
                   fmt::format("its values take {} bytes where its size says {}", in.Pos() - start, size)));
  }
  return true;
}

template <RecordKind T, std::size_t I>
[[gnu::always_inline]] inline bool DecodeField(T& out, Cursor& in, const Plan::Step& step) {
  constexpr auto spec = kind::kField<T, I>;
  if constexpr (kind::Array<kind::MemberOf<T, I>>) {
    return DecodeArray<T, I>(out.*(spec.member), step, in);
  } else {
    return DecodeScalar<kind::MemberOf<T, I>, spec.fixed>(out.*(spec.member), spec.name, in);
  }
}

// The usual layout, a plan in the kind's order: the fields one after another,
// with no dispatch per field.
template <RecordKind T>
[[gnu::always_inline]] inline bool DecodeInKindOrder(T& out, Cursor& in, const Plan& plan) {
  bool decoded = true;
  std::size_t step = 0;
  kind::ForEachField<T>([&](auto i) {
    if constexpr (!kind::kField<T, i>.key_only) {
      decoded = decoded && DecodeField<T, i>(out, in, plan.steps[step++]);
    }
  });
  return decoded;
}

template <RecordKind T>
bool DecodeFields(T& out, Cursor& in, const Plan& plan) {
  if (plan.kind_order) return DecodeInKindOrder(out, in, plan);
  using Decode = bool (*)(T&, Cursor&, const Plan::Step&);
  using Reset = void (*)(T&);
  static constexpr auto kDecoders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Decode, sizeof...(I)>{&DecodeField<T, I>...};
  }
  (std::make_index_sequence<kind::kFieldCount<T>>{});
  static constexpr auto kResets = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reset, sizeof...(I)>{[](T& record) { record.*(kind::kField<T, I>.member) = {}; }...};
  }
  (std::make_index_sequence<kind::kFieldCount<T>>{});
  for (const Plan::Step& step : plan.steps) {
    if (!(step.field >= 0 ? kDecoders[static_cast<std::size_t>(step.field)](out, in, step)
                          : in.Skip(step.entry))) {
      return false;
    }
  }
  for (const int field : plan.absent) {
    kResets[static_cast<std::size_t>(field)](out);
  }
  return true;
}

}  // namespace detail

// Decodes whole records of kind T from files with one particular index.
template <RecordKind T>
class RecordDecoder {
 public:
  // Matches the kind's fields with the file's index. Fails when a field the kind
  // needs is missing ("field not found") or has another type. The header of an
  // empty file (version 0) fits every kind: it has no records to decode.
  static core::Result<RecordDecoder> Compile(const Index& index, std::int64_t version) {
    if (version == 0) {
      return RecordDecoder(std::make_shared<const detail::Plan>());
    }
    auto plan = detail::CompilePlan<T>(index, version, "");
    if (!plan) return std::unexpected(plan.error());
    return RecordDecoder(std::move(*plan));
  }

  // Decodes the record at the source's position into `out`, reusing its storage;
  // members the kind does not declare are left as they are. At the end of the
  // file, with no byte of a record left, fails with EndOfFile(); a record whose
  // size does not fit the file, or whose fields do not fit its size, fails.
  core::Status Decode(Reader& reader, ByteSource& src, T& out) const {
    const std::int64_t offset = src.Offset();
    const std::int64_t start = reader.Pos();
    auto size = reader.StartRecord(src);
    if (!size) return std::unexpected(size.error());
    detail::Cursor in(src);
    const bool decoded = detail::DecodeFields(out, in, *plan_);
    (void)reader.Discard(in.Pos(), src);  // within the source: the cursor read there
    if (!decoded) return std::unexpected(detail::InRecord(in.Error(), offset));
    if (reader.Pos() - start != *size) {
      return core::fail("record at offset {}: its fields take {} bytes where its size says {}", offset,
                        reader.Pos() - start, *size);
    }
    return {};
  }

 private:
  explicit RecordDecoder(std::shared_ptr<const detail::Plan> plan) : plan_(std::move(plan)) {}

  std::shared_ptr<const detail::Plan> plan_;
};

namespace detail {

// Decodes every record of `src` into `record`, handing each to consume(T&) ->
// core::Status in order; stops at the first failure.
template <RecordKind T, class Consume>
core::Status DecodeAll(const RecordDecoder<T>& decoder, ByteSource src, T& record, Consume&& consume) {
  Reader reader;
  while (true) {
    if (auto decoded = decoder.Decode(reader, src, record); !decoded) {
      if (core::is(decoded.error(), EndOfFile())) return {};
      return decoded;
    }
    if (auto consumed = consume(record); !consumed) return consumed;
  }
}

}  // namespace detail

// Decodes every record of the bytes `file[range.begin, range.end)`, handing each
// to consume(T&) -> core::Status in order; stops at the first failure.
template <RecordKind T, class Consume>
core::Status DecodeRange(const RecordDecoder<T>& decoder, std::string_view file, RecordRange range,
                         Consume&& consume) {
  const auto begin = static_cast<std::size_t>(range.begin);
  T record{};
  return detail::DecodeAll(
      decoder, ByteSource(file.substr(begin, static_cast<std::size_t>(range.end) - begin), range.begin),
      record, consume);
}

// Decodes every record of `file` from `first_record` on, on `threads` threads:
// the file is cut into blocks of at most 1 MiB that the threads copy out at
// once into buffers of their own (CopyBlock), each decoding the records that
// start in its block. consume(int thread, T&) -> core::Status runs on the
// decoding thread, in file order within a block. The result is the first
// failure in file order, a damaged record or a failing consume; no block after
// a failing one is decoded.
template <RecordKind T, class Consume>
core::Status DecodeParallel(const RecordDecoder<T>& decoder, const MappedFile& file,
                            std::int64_t first_record, int threads, Consume&& consume) {
  constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;
  const auto size = static_cast<std::int64_t>(file.bytes().size());
  threads = std::max(threads, 1);
  // Small enough that every thread gets several blocks even of a small file.
  RecordChain chain(first_record, size,
                    std::clamp<std::int64_t>((size - first_record) / (threads * 4), 1, kBlockBytes),
                    file.name());
  std::vector<core::Status> results(static_cast<std::size_t>(chain.Blocks()));
  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> first_failed{std::numeric_limits<std::int64_t>::max()};
  {
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        std::vector<char> buffer;
        T record{};  // decoded into block after block, so that its storage is reused
        for (std::int64_t block = next++; block < chain.Blocks(); block = next++) {
          core::Status& result = results[static_cast<std::size_t>(block)];
          if (block > first_failed.load()) {
            // Not decoded, but handed over all the same: the blocks before it may wait for it.
            (void)chain.Hand(block, std::unexpected(core::Error("not read after an earlier failure")));
            continue;
          }
          result = [&]() -> core::Status {
            CORE_ASSIGN_OR_RETURN(const CopiedBlock copied,
                                  CopyBlock(file, chain, block, [&](std::size_t bytes) {
                                    buffer.resize(bytes);
                                    return buffer.data();
                                  }));
            if (copied.link.records.records > 0) {
              CORE_TRY(detail::DecodeAll(decoder,
                                         ByteSource(copied.records, copied.link.records.begin, file.name()),
                                         record, [&](T& decoded) { return consume(t, decoded); }));
            }
            return copied.link.damage;
          }();
          for (std::int64_t failed = first_failed.load(); !result && block < failed;) {
            first_failed.compare_exchange_weak(failed, block);
          }
        }
      });
    }
  }
  for (core::Status& result : results) {
    if (!result) return result;
  }
  return {};
}

}  // namespace rsfformat
