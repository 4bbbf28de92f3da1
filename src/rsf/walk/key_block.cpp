#include "rsf/walk/key_block.hpp"

#include "rsf/reader/fail.hpp"
#include "rsf/reader/field.hpp"
#include "rsf/reader/matcher.hpp"

namespace rsf {

namespace {

bool hits(std::string_view key, std::string_view target, bool at_or_before) {
  return at_or_before ? target == "latest" || key <= target : key == target;
}

core::Result<SnapshotIndexEntry> readKey(rsfformat::Reader& fields, rsfformat::ByteSource& src,
                                         std::int64_t width) {
  auto key = fields.ReadFixedStringField(width, src);
  if (!key) return FailIn("error reading snapshot name", key.error());
  auto size = fields.ReadSizeField(src);
  if (!size) return FailIn("error reading snapshot size", size.error());
  return SnapshotIndexEntry{*key, *size, false};
}

}  // namespace

core::Status CheckKeyBlock(std::int64_t count, std::int64_t width, const rsfformat::ByteSource& src) {
  if (count * (width + 4) > src.Remaining()) {
    return FailIn("error reading snapshot name",
                  src.Damage(fmt::format("{} keys of {} bytes do not fit in the {} bytes left", count, width,
                                         src.Remaining())));
  }
  return {};
}

core::Status ReadKeyBlock(rsfformat::Reader& fields, rsfformat::ByteSource& src, std::int64_t count,
                          std::int64_t width, std::vector<SnapshotIndexEntry>& out) {
  out.clear();
  CORE_TRY(CheckKeyBlock(count, width, src));
  for (std::int64_t i = 0; i < count; ++i) {
    CORE_ASSIGN_OR_RETURN(const SnapshotIndexEntry entry, readKey(fields, src, width));
    out.push_back(entry);
  }
  return {};
}

core::Result<std::vector<SnapshotIndexEntry>> AllSnapshots(SnapshotReader& reader, std::int64_t count,
                                                           std::int64_t width, rsfformat::ByteSource& src) {
  std::vector<SnapshotIndexEntry> entries;
  CORE_TRY(ReadKeyBlock(reader.Reader(), src, count, width, entries));
  Matcher matcher(reader);
  if (matcher.NeedCheck()) {
    for (SnapshotIndexEntry& entry : entries) entry.Skip = !matcher.Match(entry.Name);
  }
  return entries;
}

core::Result<SeekResult> SeekSnapshot(rsfformat::Reader& fields, SnapshotReader& reader,
                                      std::string_view target, std::int64_t count, std::int64_t width,
                                      bool at_or_before, bool descending) {
  rsfformat::ByteSource& src = reader.Buffer();
  CORE_TRY(CheckKeyBlock(count, width, src));
  Matcher matcher(reader);
  SeekResult hit;
  std::int64_t passed = 0;   // bytes of the elements before the current key
  std::int64_t skipped = 0;  // bytes of the elements before the hit
  for (std::int64_t i = 0; i < count; ++i) {
    CORE_ASSIGN_OR_RETURN(const SnapshotIndexEntry entry, readKey(fields, src, width));
    const bool accepted = !matcher.NeedCheck() || matcher.Match(entry.Name);
    if (accepted && hits(entry.Name, target, at_or_before)) {
      hit = {entry.Name, i, true};
      skipped = passed;
      if (descending) {
        // The first hit is the newest: jump over the rest of the key block.
        const std::int64_t rest = (count - i - 1) * (width + 4);
        if (auto discarded = fields.Discard(rest + skipped, src, kSnapshots); !discarded) {
          return FailIn("error discarding to start of snapshot", discarded.error());
        }
        return hit;
      }
    }
    passed += entry.Size;
  }
  if (hit.found) {
    if (auto discarded = fields.Discard(skipped, src, kSnapshots); !discarded) {
      return FailIn("error discarding to start of snapshot", discarded.error());
    }
  }
  return hit;
}

}  // namespace rsf
