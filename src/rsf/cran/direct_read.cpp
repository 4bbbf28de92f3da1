/*
 * Decodes CRAN and Bioconductor records and their snapshots elements straight from raw bytes,
 * using step lists built from the file's index. RecordShape::For checks that the index holds the
 * needed fields in reading order and builds those lists. DirectRecords::Record walks a record's
 * top-level steps and reads the key block of the snapshots array. It hands each element the
 * matcher admits to element, which reads the deleted flag, the files and, when asked, the archived
 * versions through ReadFlatFiles and ReadFlatArchived. Any shortfall yields nothing, and Record
 * then cuts `out` back to its earlier size.
 */
#include "internal/direct_read.hpp"

#include <algorithm>
#include <span>
#include <type_traits>
#include <utility>

namespace rsf::internal {

namespace {

using Role = RecordShape::Role;

// Reads `count` elements of a flat plan straight from `bytes`, handing each
// value that fills a field to `take(element, field, value)`. The bytes read, or
// nothing when they run short.
template <class Take>
std::optional<std::size_t> ReadFlat(const ElementPlan& plan, std::string_view bytes, std::int64_t count,
                                    const Take& take) {
  std::size_t at = 0;
  for (std::int64_t element = 0; element < count; ++element) {
    for (const ElementPlan::Step& step : plan.steps) {
      std::size_t start = at;
      auto size = static_cast<std::size_t>(step.width);
      if (step.width == ElementPlan::kString) {
        // `at` never passes bytes.size(), because it only advances after the remaining length was
        // checked, so this subtraction cannot wrap.
        if (bytes.size() - at < 4) return std::nullopt;
        // A string step is a u32 length followed by that many bytes, so the value starts 4 bytes
        // later.
        size = static_cast<std::size_t>(rsfformat::Reader::LoadU32(bytes.data() + at));
        start += 4;
      }
      if (bytes.size() - start < size) return std::nullopt;
      // A step with field -1 fills nothing, but its bytes are still consumed below.
      if (step.field >= 0) take(element, step.field, bytes.substr(start, size));
      at = start + size;
    }
  }
  // Total bytes consumed: for example, two elements of a 3-byte string and an 8-byte fixed value
  // take (4+3+8)*2 = 30.
  return at;
}

// Maps an index entry's type to a RecordShape step width; any other type yields none, which makes
// stepsFor refuse the whole shape.
std::optional<std::int64_t> stepWidth(const rsfformat::IndexEntry& entry) {
  switch (entry.FieldType) {
    case rsfformat::kTypeString: return RecordShape::kString;
    case rsfformat::kTypeArray: return RecordShape::kArray;
    case rsfformat::kTypeFixedString:
    case rsfformat::kTypeBool:
    case rsfformat::kTypeFloat:
    case rsfformat::kTypeInt: return rsfformat::MinValueSize(entry);
    default: return std::nullopt;  // the field reader fails on it
  }
}

// The steps of `list` up to the last of `roles`, which must name entries in
// that order (a path lookup takes the first entry of a name); none otherwise.
std::optional<std::vector<RecordShape::Step>> stepsFor(
    const rsfformat::Index& list, std::span<const std::pair<std::string_view, Role>> roles) {
  std::vector<RecordShape::Step> steps;
  std::size_t next = 0;  // of the roles, the one looked for
  for (const rsfformat::IndexEntry& entry : list) {
    // Entries after the last role get no step, so their types are never checked.
    if (next == roles.size()) break;
    const auto width = stepWidth(entry);
    // A field of unknown type before the last role could not be passed by RecordShape::Skip.
    if (!width) return std::nullopt;
    RecordShape::Step& step = steps.emplace_back(RecordShape::Step{Role::kSkip, *width});
    const auto named = std::ranges::find(roles, entry.FieldName, &std::pair<std::string_view, Role>::first);
    if (named == roles.end()) continue;
    // Refuses a role found out of order and a repeated name: a second "name" entry finds index 0
    // while next is already 1.
    if (named - roles.begin() != static_cast<std::ptrdiff_t>(next)) return std::nullopt;
    step.role = named->second;
    ++next;
  }
  // Some role never appeared in the index.
  if (next != roles.size()) return std::nullopt;
  return steps;
}

// Reads the fields of kFileFields into `file` from `bytes` at `at`, unrolled
// with each field's width known at compile time: false when they run short.
template <std::size_t... I>
bool readPlainFile(std::string_view bytes, std::size_t& at, FileView& file, std::index_sequence<I...>) {
  // Reads field N of kFileFields, whose width is a constant, so the string branch is kept or
  // dropped at compile time.
  const auto field = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
    constexpr std::int64_t kWidth = kFileFields[N].width;
    std::size_t size = static_cast<std::size_t>(kWidth);
    if constexpr (kWidth == 0) {
      if (bytes.size() - at < 4) return false;
      size = static_cast<std::size_t>(rsfformat::Reader::LoadU32(bytes.data() + at));
      at += 4;
    }
    if (bytes.size() - at < size) return false;
    file.*kFileFields[N].member = std::string_view(bytes.data() + at, size);
    at += size;
    return true;
  };
  // The && fold stops at the first field that runs short.
  return (field(std::integral_constant<std::size_t, I>{}) && ...);
}

}  // namespace

std::optional<std::size_t> ReadFlatFiles(const CranLayout& layout, std::string_view bytes,
                                         std::span<FileView> out) {
  // The plain layout needs no plan, so each element is read with compile-time widths.
  if (layout.files_plain) {
    std::size_t at = 0;
    for (FileView& file : out) {
      if (!readPlainFile(bytes, at, file, std::make_index_sequence<kFileFields.size()>{}))
        return std::nullopt;
    }
    return at;
  }
  return ReadFlat(layout.file_plan, bytes, static_cast<std::int64_t>(out.size()),
                  [&](std::int64_t i, int field, std::string_view value) {
                    // Plan field indices are positions in kFileFields, because the plan was built
                    // from those names in that order.
                    out[static_cast<std::size_t>(i)].*kFileFields[static_cast<std::size_t>(field)].member =
                        value;
                  });
}

std::optional<std::size_t> ReadFlatArchived(const CranLayout& layout, std::string_view bytes,
                                            std::span<ArchivedView> out) {
  if (!layout.archived_plain) {
    return ReadFlat(layout.archived_plan, bytes, static_cast<std::int64_t>(out.size()),
                    [&](std::int64_t i, int field, std::string_view value) {
                      ArchivedView& archived = out[static_cast<std::size_t>(i)];
                      // Field indices follow kArchivedFields: 0 is version, 1 is size and 2 is
                      // mtime.
                      if (field == 0) {
                        archived.Version = value;
                      } else {
                        (field == 1 ? archived.Size : archived.MTime) = rsfformat::IntSlotValue(value);
                      }
                    });
  }
  // Millions of elements: one bounds check per element, and both slots at once.
  constexpr std::size_t kSlot = rsfformat::kIntSlotSize;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  for (ArchivedView& archived : out) {
    if (end - at < 4) return std::nullopt;
    const auto length = static_cast<std::size_t>(rsfformat::Reader::LoadU32(at));
    at += 4;
    // One check covers both the version's bytes and the two int slots that follow them.
    if (static_cast<std::size_t>(end - at) < length + 2 * kSlot) return std::nullopt;
    archived.Version = std::string_view(at, length);
    at += length;
    rsfformat::IntSlotPairValues(at, archived.Size, archived.MTime);
    at += 2 * kSlot;
  }
  // The bytes consumed, measured from the start of `bytes`.
  return static_cast<std::size_t>(at - bytes.data());
}

std::optional<RecordShape> RecordShape::For(const rsfformat::Reader& fields, const CranLayout& layout,
                                            bool has_repo, bool with_archived) {
  const auto flat = [](const ElementPlan& plan) { return plan.status && plan.flat; };
  // Refuses when a field it reads failed to resolve or an element plan is not flat. Repo counts
  // only with has_repo, and archived only with with_archived.
  if (!layout.name || (has_repo && !layout.repo) || !layout.snapshots || !layout.deleted ||
      !flat(layout.file_plan) || (with_archived && !flat(layout.archived_plan))) {
    return std::nullopt;
  }
  // Roles are listed in the order the field reader reads them; stepsFor requires the index to
  // match that order.
  std::vector<std::pair<std::string_view, Role>> top{{"name", Role::kName}};
  if (has_repo) top.emplace_back("repo", Role::kRepo);
  top.emplace_back("snapshots", Role::kSnapshots);
  std::vector<std::pair<std::string_view, Role>> element{{"deleted", Role::kDeleted},
                                                         {"files", Role::kFiles}};
  if (with_archived) element.emplace_back("archived", Role::kArchived);
  auto record_steps = stepsFor(fields.GetIndex(), top);
  // The check above guarantees that layout.snapshots holds a value here.
  auto element_steps = stepsFor(fields.Entry(*layout.snapshots)->Subfields, element);
  if (!record_steps || !element_steps) return std::nullopt;
  return RecordShape{*std::move(record_steps), *std::move(element_steps)};
}

DirectRecords::NewValue::operator WithSnapshot() const {
  WithSnapshot value{RPackageView(records->memory_), key};
  RPackageView& view = value.Package;
  view.Name = name;
  view.BiocRepo = repo;
  // BiocVersion is assigned only for a non-empty variant.
  if (!records->variant_.empty()) view.BiocVersion = records->variant_;
  view.SourceId = records->source_id_;
  return value;
}

std::optional<std::size_t> DirectRecords::Record(std::string_view bytes, std::vector<WithSnapshot>& out) {
  // `before` lets refuse drop any values this record appended, leaving `out` as it was.
  const std::size_t before = out.size();
  const auto refuse = [&] {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    return std::nullopt;
  };
  ByteCursor head(bytes);
  const std::uint32_t size = head.U32();
  // The size counts its own 4 bytes and must fit in `bytes`. Nothing has been appended yet, so
  // there is nothing to refuse.
  if (head.Failed() || size < 4 || size > bytes.size()) return std::nullopt;
  // Every read stays within the record: one that would not is damage.
  ByteCursor record(bytes.substr(0, size));
  record.Skip(4);
  std::string_view name;
  std::string_view repo;
  std::uint32_t count = 0;
  for (const RecordShape::Step& step : shape_.record) {
    switch (step.role) {
      case Role::kName: name = record.String(); break;
      case Role::kRepo: repo = record.String(); break;
      case Role::kSnapshots:
        record.Skip(4);  // the array's size: the key block gives the elements'
        count = record.U32();
        break;
      default: RecordShape::Skip(record, step);
    }
  }
  constexpr std::size_t kKeyBytes = kCranKeyWidth + 4;
  // Each key entry is the 8-byte key plus a u32 element length, so 12 bytes. Bounding count by
  // Left()/12 keeps count*12 from overflowing and keeps the key block inside the record; for
  // example, 3 elements need 36 bytes.
  if (record.Failed() || count > record.Left() / kKeyBytes) return std::nullopt;
  const char* keys = record.Take(count * kKeyBytes).data();
  matcher_.Reset();
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* key_at = keys + i * kKeyBytes;
    const std::string_view key(key_at, kCranKeyWidth);
    // Element bodies follow the key block in key order, and each Take advances past one of them.
    const std::string_view element_bytes = record.Take(rsfformat::Reader::LoadU32(key_at + kCranKeyWidth));
    if (record.Failed()) return refuse();
    // An element the matcher rejects has already been consumed by the Take above, so the next
    // element still lines up.
    if (matcher_.NeedCheck() && !matcher_.Match(key)) continue;
    if (!element(element_bytes, key, name, repo, out)) return refuse();
  }
  // The record's size, so the caller can step to the next record.
  return size;
}

bool DirectRecords::element(std::string_view bytes, std::string_view key, std::string_view name,
                            std::string_view repo, std::vector<WithSnapshot>& out) {
  ByteCursor cursor(bytes);
  bool deleted = false;
  for (const RecordShape::Step& step : shape_.element) {
    switch (step.role) {
      case Role::kDeleted: {
        const std::string_view flag = cursor.Take(1);
        // A missing byte marks the cursor failed, and the check after the switch then refuses.
        deleted = !flag.empty() && flag[0] == 1;
        break;
      }
      case Role::kFiles: {
        cursor.Skip(4);
        const std::uint32_t count = cursor.U32();
        // The count is checked against the smallest element size only when files will be read,
        // since a deleted element reads none.
        if (cursor.Failed() || (count > 0 && !deleted &&
                                count > cursor.Left() / static_cast<std::size_t>(layout_.file_min_size))) {
          return false;
        }
        // The value is appended before its files are read; if a later read fails, Record's refuse
        // removes it.
        RPackageView& view = out.emplace_back(NewValue{this, key, name, repo}).Package;
        if (deleted) {
          view.Deleted = true;
          // A deleted element ends here, and its archived field is not read.
          return true;
        }
        if (count > 0) {
          view.Files.resize(count);
          const auto read = ReadFlatFiles(layout_, cursor.Rest(), view.Files);
          if (!read) return false;
          cursor.Skip(*read);
          // JsonKey is set only when the element has files.
          view.JsonKey = key;
        }
        // Without archived, files is the last step of the shape.
        if (!with_archived_) return true;
        break;
      }
      case Role::kArchived: {
        cursor.Skip(4);
        const std::uint32_t count = cursor.U32();
        if (cursor.Failed() || count > cursor.Left() / static_cast<std::size_t>(layout_.archived_min_size)) {
          return false;
        }
        // stepsFor puts files before archived, so out.back() is the value appended at files.
        std::pmr::vector<ArchivedView>& versions = out.back().Package.ArchivedVersionsRSF;
        versions.resize(count);
        // Archived is the last step, so the element is finished after this read.
        return ReadFlatArchived(layout_, cursor.Rest(), versions).has_value();
      }
      default: RecordShape::Skip(cursor, step);
    }
    if (cursor.Failed()) return false;
  }
  return false;  // the shape ends with the last field a stream reads
}

}  // namespace rsf::internal
