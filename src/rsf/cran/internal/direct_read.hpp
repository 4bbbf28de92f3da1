#pragma once

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/layout.hpp"
#include "repository-snapshot-format/reader.hpp"
#include "rsf/cran/package_view.hpp"
#include "rsf/reader/matcher.hpp"

namespace rsf::internal {

// Reads values straight from a run of bytes. A read that does not fit marks the
// cursor failed and yields nothing; the caller checks Failed() once per step of
// its own, not per read.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Left() const { return bytes_.size() - at_; }
  bool Failed() const { return failed_; }
  // The rest of the run, viewed in place.
  std::string_view Rest() const { return bytes_.substr(at_); }

  std::uint32_t U32() {
    if (Left() < 4) return Fail(), 0;
    std::uint32_t value;
    std::memcpy(&value, bytes_.data() + at_, 4);
    at_ += 4;
    return value;
  }

  std::string_view Take(std::size_t n) {
    if (Left() < n) return Fail(), std::string_view();
    const std::string_view taken = bytes_.substr(at_, n);
    at_ += n;
    return taken;
  }

  void Skip(std::size_t n) {
    if (Left() < n) return Fail();
    at_ += n;
  }

  std::string_view String() { return Take(U32()); }

  // Marks damage that the caller found in what it read.
  void Fail() {
    failed_ = true;
    at_ = bytes_.size();
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// How the fields of a CRAN record, up to its snapshots array, and those of a
// snapshots element, up to the last one a stream reads, lie in a particular
// file, so that whole records can be decoded straight from their bytes in the
// order in which the field reader reads them, with no path to keep.
struct RecordShape {
  enum class Role : std::uint8_t { kSkip, kName, kRepo, kSnapshots, kDeleted, kFiles, kArchived };
  // Step::width of a string (a u32 length, then the bytes) and of an array (a
  // u32 size that counts itself, then the rest).
  static constexpr std::int64_t kString = -1;
  static constexpr std::int64_t kArray = -2;

  struct Step {
    Role role = Role::kSkip;
    std::int64_t width = 0;  // the bytes of a value of fixed size, or kString, kArray
  };
  std::vector<Step> record;   // the top-level fields up to snapshots
  std::vector<Step> element;  // a snapshots element's fields up to files or archived

  // None when the file's layout is one that only the field reader reads as the
  // streams expect: a field missing or of another type, the fields the streams
  // read not in their reading order, or elements that are not flat.
  static std::optional<RecordShape> For(const rsfformat::Reader& fields, const CranLayout& layout,
                                        bool has_repo, bool with_archived);

  // Passes a value that the stream does not read.
  static void Skip(ByteCursor& cursor, const Step& step) {
    if (step.width == kString) {
      cursor.Skip(cursor.U32());
    } else if (step.width == kArray) {
      const std::uint32_t size = cursor.U32();
      if (size < 4) return cursor.Fail();  // too small to count itself
      cursor.Skip(size - 4);
    } else {
      cursor.Skip(static_cast<std::size_t>(step.width));
    }
  }
};

// Fills every element of `out` from files or archived elements of the
// layout's flat plan read straight from the front of `bytes`: the bytes read,
// or nothing when they run short (the field reader then tells where).
std::optional<std::size_t> ReadFlatFiles(const CranLayout& layout, std::string_view bytes,
                                         std::span<FileView> out);
std::optional<std::size_t> ReadFlatArchived(const CranLayout& layout, std::string_view bytes,
                                            std::span<ArchivedView> out);

// Decodes whole records straight from their bytes into the values the walk of
// every element with the field reader delivers (PackagesAllSnapshots, with or
// without the archived versions), in the order in which that walk reads them.
// A record it cannot read so, damaged or unusual, is left to the field reader,
// which reports it exactly.
class DirectRecords {
 public:
  // The values' lists come from `memory`; `matcher` holds the reader's limits.
  DirectRecords(const CranLayout& layout, const RecordShape& shape, Matcher matcher,
                const std::string& variant, std::uint64_t source_id, bool with_archived,
                std::pmr::memory_resource* memory)
      : layout_(layout),
        shape_(shape),
        matcher_(std::move(matcher)),
        variant_(variant),
        source_id_(source_id),
        with_archived_(with_archived),
        memory_(memory) {}

  // Appends the values of the record at the front of `bytes` to `out`: the
  // record's size, or nothing (and `out` as it was) when the field reader must
  // read the record.
  std::optional<std::size_t> Record(std::string_view bytes, std::vector<WithSnapshot>& out);

 private:
  // A value as it starts, made by converting this, so that emplace_back makes
  // it where it lies in the vector, with no move.
  struct NewValue {
    const DirectRecords* records;
    std::string_view key;
    std::string_view name;
    std::string_view repo;
    operator WithSnapshot() const;
  };

  bool element(std::string_view bytes, std::string_view key, std::string_view name, std::string_view repo,
               std::vector<WithSnapshot>& out);

  const CranLayout& layout_;
  const RecordShape& shape_;
  Matcher matcher_;
  const std::string& variant_;
  std::uint64_t source_id_;
  bool with_archived_;
  std::pmr::memory_resource* memory_;
};

}  // namespace rsf::internal
