/*
 * Resolves once per file every path the CRAN reader reads, keeping each lookup's error for the
 * first read that needs it. It then builds ElementPlans for the files and archived arrays from
 * their index entries. It marks either array plain when its entries match kFileFields or
 * version/size/mtime exactly in order and width. It also computes the smallest element sizes that
 * bound element counts during direct reads.
 */
#include "internal/layout.hpp"

#include <algorithm>

#include "rsf/reader/field.hpp"

namespace rsf::internal {

namespace {

// The fewest bytes an element of the array `path` takes; at least 1.
std::int64_t minElementSize(const rsfformat::Reader& fields, const CranLayout::Field& array) {
  // Sums the smallest size of each subfield.
  std::int64_t size = 0;
  if (array) {
    for (const rsfformat::IndexEntry& entry : fields.Entry(*array)->Subfields) {
      size += rsfformat::MinValueSize(entry);
    }
  }
  // At least 1, even for an unresolved array or one with no subfields, so element() can divide a
  // remaining length by it.
  return std::max<std::int64_t>(size, 1);
}

// ElementPlan::Step::width of an entry's values.
std::int64_t valueWidth(const rsfformat::IndexEntry& entry) {
  switch (entry.FieldType) {
    case rsfformat::kTypeString: return ElementPlan::kString;
    case rsfformat::kTypeFixedString:
    case rsfformat::kTypeBool:
    case rsfformat::kTypeFloat:
    case rsfformat::kTypeInt: {
      const std::int64_t size = rsfformat::MinValueSize(entry);
      // A negative size means the value's size varies, which makes the plan not flat.
      return size >= 0 ? size : ElementPlan::kVaries;
    }
    default: return ElementPlan::kVaries;
  }
}

}  // namespace

ElementPlan ElementPlan::For(const rsfformat::Reader& fields, const core::Result<rsfformat::FieldRef>& array,
                             std::span<const std::string_view> names,
                             std::span<const core::Result<rsfformat::FieldRef>> required) {
  ElementPlan plan;
  // An unresolved array, or any unresolved required field, puts its error into status and leaves
  // the plan empty and not flat.
  if (!array) {
    plan.status = std::unexpected(array.error());
    return plan;
  }
  for (const auto& field : required) {
    if (!field) {
      plan.status = std::unexpected(field.error());
      return plan;
    }
  }
  // Only the first entry of each name fills its field; later duplicates keep field -1 and are
  // skipped.
  std::vector<bool> taken(names.size());
  plan.flat = true;
  for (const rsfformat::IndexEntry& entry : fields.Entry(*array)->Subfields) {
    Step& step = plan.steps.emplace_back();
    step.entry = entry;
    // Only the entry itself is kept in the step, without its subfields.
    step.entry.Subfields.clear();
    step.width = valueWidth(entry);
    // A single entry of varying size makes the whole element non-flat.
    plan.flat = plan.flat && step.width != kVaries;
    // The first entry of a name is the field, as a path lookup finds it.
    const auto name = std::ranges::find(names, entry.FieldName);
    // When no name matches, `at` equals names.size(), but it is only used after the check that a
    // name was found.
    const auto at = static_cast<std::size_t>(name - names.begin());
    if (name != names.end() && !taken[at]) {
      taken[at] = true;
      step.field = static_cast<int>(at);
    }
  }
  return plan;
}

CranLayout CranLayout::Resolve(const rsfformat::Reader& fields) {
  using rsfformat::kTypeArray, rsfformat::kTypeBool, rsfformat::kTypeFixedString, rsfformat::kTypeInt,
      rsfformat::kTypeString;
  CranLayout layout;
  layout.name = RequireField(fields, {"name"}, kTypeString);
  layout.repo = RequireField(fields, {"repo"}, kTypeString);
  layout.snapshots = RequireKeyedArray(fields, {"snapshots"}, kCranKeyWidth);
  layout.deleted = RequireField(fields, {"snapshots", "deleted"}, kTypeBool);
  layout.files = RequireField(fields, {"snapshots", "files"}, kTypeArray);
  for (std::size_t i = 0; i < kFileFields.size(); ++i) {
    const FileField& field = kFileFields[i];
    const std::string_view path[] = {"snapshots", "files", field.name};
    layout.file_fields[i] =
        RequireField(fields, path, field.width > 0 ? kTypeFixedString : kTypeString, field.width);
  }
  layout.archived = RequireField(fields, {"snapshots", "archived"}, kTypeArray);
  layout.archived_version = RequireField(fields, {"snapshots", "archived", "version"}, kTypeString);
  layout.archived_size = RequireField(fields, {"snapshots", "archived", "size"}, kTypeInt);
  layout.archived_mtime = RequireField(fields, {"snapshots", "archived", "mtime"}, kTypeInt);
  std::array<std::string_view, kFileFields.size()> file_names;
  std::ranges::transform(kFileFields, file_names.begin(), &FileField::name);
  layout.file_plan = ElementPlan::For(fields, layout.files, file_names, layout.file_fields);
  // In the order of kArchivedFields, so the plan's field 0, 1 and 2 mean version, size and mtime.
  const std::array<Field, 3> archived_fields{layout.archived_version, layout.archived_size, layout.archived_mtime};
  layout.archived_plan = ElementPlan::For(fields, layout.archived, kArchivedFields, archived_fields);
  const auto& steps = layout.archived_plan.steps;
  // Plain means exactly three steps: a string version, then size and mtime as int slots, which is
  // what ReadFlatArchived's unplanned loop assumes.
  layout.archived_plain = layout.archived_plan.status && steps.size() == 3 && steps[0].field == 0 &&
                          steps[0].width == ElementPlan::kString && steps[1].field == 1 &&
                          steps[1].width == rsfformat::kIntSlotSize && steps[2].field == 2 &&
                          steps[2].width == rsfformat::kIntSlotSize;
  const auto& file_steps = layout.file_plan.steps;
  layout.files_plain = layout.file_plan.status && file_steps.size() == kFileFields.size();
  // The loop stops at the first step whose field or width differs from kFileFields at that
  // position.
  for (std::size_t i = 0; layout.files_plain && i < kFileFields.size(); ++i) {
    const std::int64_t width = kFileFields[i].width > 0 ? kFileFields[i].width : ElementPlan::kString;
    layout.files_plain = file_steps[i].field == static_cast<int>(i) && file_steps[i].width == width;
  }
  // Used by element() to reject a files or archived count larger than the remaining bytes could
  // hold.
  layout.file_min_size = minElementSize(fields, layout.files);
  layout.archived_min_size = minElementSize(fields, layout.archived);
  return layout;
}

}  // namespace rsf::internal
