#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "repository-snapshot-format/reader.hpp"
#include "rsf/cran/package_view.hpp"

namespace rsf::internal {

// The width of the snapshot keys of CRAN and Bioconductor files: YYYYMMDD.
inline constexpr std::int64_t kCranKeyWidth = 8;

// One field of a files element: where it stands, how it is read, where it goes.
struct FileField {
  std::string_view name;
  std::string_view FileView::*member;
  std::int64_t width;  // a fixed string of that many bytes; 0: a string
  std::string_view failure;
};

inline constexpr std::array<FileField, 8> kFileFields{{
    {"s", &FileView::Summary, 0, "error reading snippet summary"},
    {"version", &FileView::Version, 0, "error reading snippet version"},
    {"sha_original", &FileView::Sha256SumOriginal, 64, "error reading snippet sha"},
    {"sha_rewritten", &FileView::Sha256SumRewritten, 64, "error reading snippet sha"},
    {"r_dep", &FileView::RDep, 0, "error reading snippet rdep"},
    {"path", &FileView::Path, 0, "error reading snippet path"},
    {"fsh", &FileView::FieldSetHash, 32, "error reading snippet hash"},
    {"fsd", &FileView::FieldSetData, 0, "error reading snippet data"},
}};

// How the elements of an array are laid out in a particular file: per entry of
// the element's index, in file order, the field of the reader's table that it
// fills (-1: skipped by its type). Reading an element is then one pass over the
// steps, with no path to look up.
struct ElementPlan {
  // Step::width of a string value (a u32 length, then the bytes), and of a value
  // whose size is not known from its type alone.
  static constexpr std::int64_t kString = -1;
  static constexpr std::int64_t kVaries = -2;

  struct Step {
    int field = -1;
    rsfformat::IndexEntry entry;  // without subfields
    std::int64_t width = kVaries;  // the bytes of a value of fixed size
  };
  std::vector<Step> steps;
  // Every value is a string or of fixed size: an element can be read straight
  // from the bytes, with one bounds check per value.
  bool flat = false;
  core::Status status;  // why the file's elements cannot be read, if they cannot

  // `names` are the fields of the reader's table, `required` their resolved
  // paths (whose errors the plan keeps).
  static ElementPlan For(const rsfformat::Reader& fields, const core::Result<rsfformat::FieldRef>& array,
                         std::span<const std::string_view> names,
                         std::span<const core::Result<rsfformat::FieldRef>> required);
};

// The fields of an archived element, in the order of ArchivedPlanField.
inline constexpr std::array<std::string_view, 3> kArchivedFields{"version", "size", "mtime"};

// The fields a CRAN or Bioconductor reader reads, resolved once against the
// file's index. A field the file lacks, or holds with another type or width,
// keeps the error, which the first read of it reports: a file that lacks only
// what a walk does not read still serves that walk.
struct CranLayout {
  using Field = core::Result<rsfformat::FieldRef>;

  Field name;
  Field repo;
  Field snapshots;
  Field deleted;
  Field files;
  std::array<Field, kFileFields.size()> file_fields;
  Field archived;
  Field archived_version;
  Field archived_size;
  Field archived_mtime;
  ElementPlan file_plan;
  ElementPlan archived_plan;
  // The archived elements hold exactly version, size and mtime, in that order,
  // as every writer writes them: read with no plan at all.
  bool archived_plain = false;
  // The files elements hold exactly the fields of kFileFields, in its order and
  // of its widths, as every writer writes them: read with no plan at all.
  bool files_plain = false;
  std::int64_t file_min_size = 1;      // the fewest bytes one files element takes
  std::int64_t archived_min_size = 1;  // the same for an archived element

  static CranLayout Resolve(const rsfformat::Reader& fields);
};

}  // namespace rsf::internal
