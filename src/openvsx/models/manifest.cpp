/*
 * Reads an RSF-encoded OpenVSX manifest from memory into ExtensionSummary values. ReadAll reads
 * the file's index once and has checkIndex confirm the kind and order of every known field it
 * declares. It then reads records one after another until the source ends at a record boundary.
 * Each record is read in the fixed order of the shape tables, with record arrays handled through
 * readRecords and a member-function pointer per element type, and the bytes left in a record are
 * skipped by its size. Errors are wrapped with the field or element they came from and, at the
 * top, with the file name.
 */
#include "openvsx/models/manifest.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>

#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/format.hpp"
#include "repository-snapshot-format/reader.hpp"

namespace models {
namespace {

using Names = std::initializer_list<std::string_view>;

// The kind of a manifest field as the file's index must declare it.
enum class Kind { kString, kBool, kInt, kFloat, kStrings, kRecords };

// One known field: its name as the index spells it, the kind it must be declared with, and, for
// record arrays, the shapes of the element fields, which checkIndex checks recursively.
struct FieldShape {
  std::string_view name;
  Kind kind;
  std::span<const FieldShape> element = {};  // the fields of an array's records
};

// Every field this reader knows, in the order the files hold them.
constexpr FieldShape kBuildFields[] = {
    {"platform", Kind::kString}, {"sha256", Kind::kString}, {"size", Kind::kInt}};
// Fields of a snapshot element, nested under snapshots.
constexpr FieldShape kSnapshotFields[] = {
    {"checkpoint", Kind::kString}, {"deleted", Kind::kBool}, {"version", Kind::kString}};
// Fields of a version element, in the order readVersionRecord reads them; platforms nests
// kBuildFields, and engines_quorlin is the one optional field.
constexpr FieldShape kVersionFields[] = {{"version", Kind::kString},
                                         {"timestamp_micro", Kind::kInt},
                                         {"pre_release", Kind::kBool},
                                         {"engines", Kind::kString},
                                         {"dependencies", Kind::kStrings},
                                         {"bundled_extensions", Kind::kStrings},
                                         {"gallery_color", Kind::kString},
                                         {"gallery_theme", Kind::kString},
                                         {"sponsor_link", Kind::kString},
                                         {"localized_languages", Kind::kStrings},
                                         {"platforms", Kind::kRecords, kBuildFields},
                                         {"engines_quorlin", Kind::kString}};
// Top-level record fields, in the order readExtensionRecord reads them; the fields from snapshots
// onward are optional there.
constexpr FieldShape kExtensionFields[] = {{"id", Kind::kString},
                                           {"namespace", Kind::kString},
                                           {"name", Kind::kString},
                                           {"public_id", Kind::kString},
                                           {"display_name", Kind::kString},
                                           {"description", Kind::kString},
                                           {"license", Kind::kString},
                                           {"verified", Kind::kBool},
                                           {"deprecated", Kind::kBool},
                                           {"extension_kind", Kind::kStrings},
                                           {"categories", Kind::kStrings},
                                           {"tags", Kind::kStrings},
                                           {"latest_version", Kind::kString},
                                           {"latest_timestamp_micro", Kind::kInt},
                                           {"state_checksum", Kind::kString},
                                           {"icon", Kind::kString},
                                           {"readme_name", Kind::kString},
                                           {"changelog_name", Kind::kString},
                                           {"license_name", Kind::kString},
                                           {"homepage", Kind::kString},
                                           {"repository", Kind::kString},
                                           {"bugs", Kind::kString},
                                           {"publisher_display_name", Kind::kString},
                                           {"publisher_id", Kind::kString},
                                           {"versions", Kind::kRecords, kVersionFields},
                                           {"snapshots", Kind::kRecords, kSnapshotFields},
                                           {"average_rating", Kind::kFloat},
                                           {"review_count", Kind::kInt},
                                           {"download_count", Kind::kInt},
                                           {"preview", Kind::kBool}};

// Gives the expected-kind wording for the type mismatch message in checkIndex.
std::string_view describe(Kind kind) {
  switch (kind) {
    case Kind::kString: return "a string";
    case Kind::kBool: return "a boolean";
    case Kind::kInt: return "an integer";
    case Kind::kFloat: return "a float";
    case Kind::kStrings: return "an array of strings";
    case Kind::kRecords: return "an array of records";
  }
  return "";
}

// Whether an entry's declared type fits a kind. Arrays must not be indexed, and their element kind
// must be the matching one or left unset.
bool declares(const rsfformat::IndexEntry& entry, Kind kind) {
  const auto plain_array = [&](std::int64_t element_kind) {
    // Version-1 indexes leave the element kind at 0.
    return entry.FieldType == rsfformat::kTypeArray && !entry.Indexed &&
           (entry.SubfieldType == 0 || entry.SubfieldType == element_kind);
  };
  switch (kind) {
    case Kind::kString: return entry.FieldType == rsfformat::kTypeString;
    case Kind::kBool: return entry.FieldType == rsfformat::kTypeBool;
    case Kind::kInt: return entry.FieldType == rsfformat::kTypeInt;
    case Kind::kFloat: return entry.FieldType == rsfformat::kTypeFloat;
    // A string array must have no subfields, so a record array whose element kind is 0 is never
    // taken for a string array.
    case Kind::kStrings: return plain_array(rsfformat::kKindString) && entry.Subfields.empty();
    case Kind::kRecords: return plain_array(rsfformat::kKindRecord);
  }
  return false;
}

// Fields are read by the kind and in the order this reader knows, so an index
// that declares a known field otherwise would be misread: it is refused.
core::Status checkIndex(const rsfformat::Index& entries, std::span<const FieldShape> shapes,
                        const std::string& parent) {
  // Table position of the last known field seen; it starts at -1 so the first known field always
  // passes the order check.
  std::ptrdiff_t previous = -1;
  for (const rsfformat::IndexEntry& entry : entries) {
    const auto shape = std::ranges::find(shapes, entry.FieldName, &FieldShape::name);
    // Fields this reader does not know may stand anywhere and are not checked.
    if (shape == shapes.end()) {
      continue;
    }
    // A dotted path for messages, such as versions.platforms.sha256 two levels down.
    const std::string path = parent.empty() ? entry.FieldName : parent + "." + entry.FieldName;
    if (!declares(entry, shape->kind)) {
      return core::fail("field {} has type {} where {} is expected", path, entry.FieldType,
                        describe(shape->kind));
    }
    // Known fields must appear in rising table order. If name (position 2) followed public_id
    // (position 3), previous would be 3 and 2 <= 3 refuses it. A repeated field is refused the
    // same way, since its position equals previous.
    if (shape - shapes.begin() <= previous) {
      return core::fail("field {} stands after {}", path, shapes[static_cast<std::size_t>(previous)].name);
    }
    previous = shape - shapes.begin();
    // Subfields are checked against the element shapes with their own order counter, starting
    // again at -1.
    if (shape->kind == Kind::kRecords) {
      CORE_TRY(checkIndex(entry.Subfields, shape->element, path));
    }
  }
  return {};
}

// The position and extent of an array value.
struct ArrayHeader {
  // Reader position before the size field, so checkArrayEnd can measure the whole array from here.
  std::int64_t start = 0;
  std::int64_t size = 0;  // counts the size and count fields
  // Element count as read, bounded against size in readArrayHeader.
  std::int64_t count = 0;
};

// Every element takes four bytes at least: a string's length, or the one of a
// record's first field.
constexpr std::int64_t kMinElementSize = 4;

// Room made for the elements of an array before they are read: all of them in
// any real manifest, while a crafted count costs no more than this.
constexpr std::int64_t kMaxReservedElements = 4096;

// Reads one manifest forward from memory with the snapshot-file field reader.
class ManifestReader {
 public:
  // reader_ starts default-built and gets its index in ReadAll, so every read method below relies
  // on ReadAll having read it first.
  ManifestReader(std::string_view bytes, std::string_view file_name) : src_(bytes, 0, file_name) {}

  core::Result<std::vector<ExtensionSummary>> ReadAll() {
    std::vector<ExtensionSummary> extensions;
    // An empty input is a manifest with no extensions rather than an error, since there is no
    // index to read.
    if (src_.Remaining() == 0) {
      return extensions;
    }
    if (auto index = reader_.ReadIndex(src_); !index) {
      return core::fail(core::wrapf(index.error(), "read RSF index: {}", index.error()));
    }
    // The index is checked once for the whole file, and every record is then read under it.
    if (auto checked = checkIndex(reader_.GetIndex(), kExtensionFields, ""); !checked) {
      return core::fail(core::wrapf(checked.error(), "read RSF index: {}", checked.error()));
    }
    while (true) {
      // Start of the record, kept so the record's end can be found from its size.
      const std::int64_t start = reader_.Pos();
      // Only here, with no byte left, does the file end; from here on the reads
      // stay within the record, and anything cut short is its damage.
      auto size = reader_.StartRecord(src_);
      // Only an end of file met at a record's size field counts as a normal end; any other failure
      // there is reported.
      if (!size && core::is(size.error(), rsfformat::EndOfFile())) {
        return extensions;
      }
      if (!size) {
        return core::fail(core::wrapf(
            size.error(), "unable to read record size from RSF-encoded OpenVSX manifest: {}", size.error()));
      }
      auto record = readExtensionRecord();
      if (!record) {
        return core::fail(core::wrapf(record.error(),
                                      "unable to read extension record from RSF-encoded OpenVSX manifest: {}",
                                      record.error()));
      }
      extensions.push_back(std::move(*record));
      // What the reader did not ask for, unknown fields included, is skipped.
      if (auto skipped = reader_.Discard(start + *size - reader_.Pos(), src_); !skipped) {
        return core::fail(core::wrapf(skipped.error(), "skip to record end: {}", skipped.error()));
      }
    }
  }

 private:
  core::Result<ExtensionSummary> readExtensionRecord() {
    // Each record walks the index from its start, so fields before `id` are skipped too.
    CORE_TRY(reader_.Discard(0, src_, rsfformat::Path()));
    ExtensionSummary extension;
    std::string id;  // always rebuilt from namespace and name
    CORE_TRY(read({"id"}, id));
    CORE_TRY(read({"namespace"}, extension.Key.Namespace));
    CORE_TRY(read({"name"}, extension.Key.Name));
    CORE_TRY(read({"public_id"}, extension.PublicID));
    CORE_TRY(read({"display_name"}, extension.DisplayName));
    CORE_TRY(read({"description"}, extension.Description));
    CORE_TRY(read({"license"}, extension.License));
    CORE_TRY(read({"verified"}, extension.Verified));
    CORE_TRY(read({"deprecated"}, extension.Deprecated));
    CORE_TRY(readStrings({"extension_kind"}, extension.ExtensionKind));
    CORE_TRY(readStrings({"categories"}, extension.Categories));
    CORE_TRY(readStrings({"tags"}, extension.Tags));
    CORE_TRY(read({"latest_version"}, extension.LatestVersion));
    CORE_TRY(read({"latest_timestamp_micro"}, extension.LatestTimestamp));
    CORE_TRY(read({"state_checksum"}, extension.StateChecksum));
    CORE_TRY(read({"icon"}, extension.Icon));
    CORE_TRY(read({"readme_name"}, extension.ReadmeName));
    CORE_TRY(read({"changelog_name"}, extension.ChangelogName));
    CORE_TRY(read({"license_name"}, extension.LicenseName));
    CORE_TRY(read({"homepage"}, extension.Homepage));
    CORE_TRY(read({"repository"}, extension.Repository));
    CORE_TRY(read({"bugs"}, extension.Bugs));
    CORE_TRY(read({"publisher_display_name"}, extension.PublisherDisplayName));
    CORE_TRY(read({"publisher_id"}, extension.PublisherID));
    // versions is required, so advance fails when it is absent; readRecords expects the reader to
    // stand on the array already.
    CORE_TRY(advance({"versions"}, "versions"));
    CORE_TRY(readRecords({"versions"}, "versions", "version", extension.Versions,
                         &ManifestReader::readVersionRecord));

    // From here on every field is optional; the first one missing ends the record.
    CORE_ASSIGN_OR_RETURN(const bool has_snapshots, advanceIfPresent({"snapshots"}));
    // With no snapshots, none of the later optional fields are looked for either.
    if (!has_snapshots) {
      return extension;
    }
    CORE_TRY(readRecords({"snapshots"}, "snapshots", "snapshot", extension.Snapshots,
                         &ManifestReader::readSnapshotRecord));
    // present turns false at the first missing field, and trailing keeps the first failure; either
    // one makes every later call to next do nothing.
    bool present = true;
    core::Status trailing;
    // The generic out picks the readValue overload for each field's type: double for the rating,
    // int64 for the counts, bool for preview.
    const auto next = [&](std::string_view name, auto& out) {
      if (!present || !trailing) {
        return;
      }
      auto found = advanceIfPresent({name});
      // A failed lookup also makes present false, but trailing is what reports it.
      present = found && *found;
      if (!found) {
        trailing = core::fail(found.error());
      } else if (present) {
        if (auto value = readValue(out); !value) {
          trailing = core::fail(core::wrapf(value.error(),
                                            "failure encountered reading '{}' field of extension record: {}",
                                            name, value.error()));
        }
      }
    };
    next("average_rating", extension.AverageRating);
    next("review_count", extension.ReviewCount);
    next("download_count", extension.DownloadCount);
    next("preview", extension.Preview);
    // Returns the first failure among the optional fields; fields read before a missing one keep
    // their values.
    CORE_TRY(trailing);
    return extension;
  }

  // Reads one version element. Paths are given in full from the record root, since AdvanceTo takes
  // the whole path.
  core::Status readVersionRecord(ExtensionVersion& version) {
    CORE_TRY(read({"versions", "version"}, version.Version));
    CORE_TRY(read({"versions", "timestamp_micro"}, version.Timestamp));
    CORE_TRY(read({"versions", "pre_release"}, version.PreRelease));
    CORE_TRY(read({"versions", "engines"}, version.Engines));
    CORE_TRY(readStrings({"versions", "dependencies"}, version.Dependencies));
    CORE_TRY(readStrings({"versions", "bundled_extensions"}, version.BundledExtensions));
    CORE_TRY(read({"versions", "gallery_color"}, version.GalleryColor));
    CORE_TRY(read({"versions", "gallery_theme"}, version.GalleryTheme));
    CORE_TRY(read({"versions", "sponsor_link"}, version.SponsorLink));
    CORE_TRY(readStrings({"versions", "localized_languages"}, version.LocalizedLanguages));
    CORE_TRY(advance({"versions", "platforms"}, "platforms"));
    CORE_TRY(readRecords({"versions", "platforms"}, "platforms", "platform", version.Platforms,
                         &ManifestReader::readPlatformRecord));
    // engines_quorlin is optional and last; when it is absent, the field keeps its default.
    CORE_ASSIGN_OR_RETURN(const bool has_quorlin, advanceIfPresent({"versions", "engines_quorlin"}));
    if (has_quorlin) {
      // The reader already stands on the field, so readNamed reads it without another advance.
      CORE_TRY(readNamed("engines_quorlin", version.EnginesQuorlin));
    }
    return {};
  }

  // Reads one platform build, with paths two levels deep.
  core::Status readPlatformRecord(PlatformBuild& build) {
    CORE_TRY(read({"versions", "platforms", "platform"}, build.Platform));
    CORE_TRY(read({"versions", "platforms", "sha256"}, build.Sha256));
    CORE_TRY(read({"versions", "platforms", "size"}, build.Size));
    return {};
  }

  // Reads one snapshot element.
  core::Status readSnapshotRecord(SnapshotRecord& snapshot) {
    CORE_TRY(read({"snapshots", "checkpoint"}, snapshot.Checkpoint));
    CORE_TRY(read({"snapshots", "deleted"}, snapshot.Deleted));
    CORE_TRY(read({"snapshots", "version"}, snapshot.Version));
    return {};
  }

  // Moves to the field at `path`: "advance to <label>: <cause>".
  core::Status advance(Names path, std::string_view label) {
    if (auto moved = reader_.AdvanceTo(src_, path); !moved) {
      return core::fail(core::wrapf(moved.error(), "advance to {}: {}", label, moved.error()));
    }
    return {};
  }

  // Moves to an optional field; false when the index does not have it.
  core::Result<bool> advanceIfPresent(Names path) {
    if (auto moved = reader_.AdvanceTo(src_, path); !moved) {
      if (core::is(moved.error(), rsfformat::FieldNotFound())) {
        return false;
      }
      // The message names the last part of the path, as read does.
      return core::fail(core::wrapf(moved.error(), "advance to {}: {}", *(path.end() - 1), moved.error()));
    }
    return true;
  }

  // Moves to a scalar field and reads it; messages name the field alone.
  template <class T>
  core::Status read(Names path, T& out) {
    // Every read call in this file passes a non-empty path, so the last element is the field name.
    const std::string_view name = *(path.end() - 1);
    CORE_TRY(advance(path, name));
    return readNamed(name, out);
  }

  template <class T>
  core::Status readNamed(std::string_view name, T& out) {
    if (auto value = readValue(out); !value) {
      return core::fail(core::wrapf(value.error(), "read {}: {}", name, value.error()));
    }
    return {};
  }

  core::Status readValue(std::string& out) {
    CORE_ASSIGN_OR_RETURN(const std::string_view value, reader_.ReadStringField(src_));
    out.assign(value);
    return {};
  }
  core::Status readValue(bool& out) {
    CORE_ASSIGN_OR_RETURN(out, reader_.ReadBoolField(src_));
    return {};
  }
  core::Status readValue(std::int64_t& out) {
    CORE_ASSIGN_OR_RETURN(out, reader_.ReadIntField(src_));
    return {};
  }
  core::Status readValue(double& out) {
    CORE_ASSIGN_OR_RETURN(out, reader_.ReadFloatField(src_));
    return {};
  }
  // Time values are stored as integer microseconds and become a Time of that duration since its
  // clock's epoch.
  core::Status readValue(Time& out) {
    CORE_ASSIGN_OR_RETURN(const std::int64_t micros, reader_.ReadIntField(src_));
    out = Time(std::chrono::microseconds(micros));
    return {};
  }

  // An array of strings at `path`; messages name it by its dotted path.
  core::Status readStrings(Names path, std::vector<std::string>& out) {
    // Joins the path into a dotted label; for example {versions, dependencies} gives
    // versions.dependencies.
    std::string label;
    for (const std::string_view name : path) {
      label += label.empty() ? "" : ".";
      label += name;
    }
    CORE_TRY(advance(path, label));
    CORE_ASSIGN_OR_RETURN(const ArrayHeader header, readArrayHeader(label));
    out.clear();
    // Reserves at most kMaxReservedElements, so a huge count in the file cannot force a huge
    // allocation before the reads fail.
    out.reserve(static_cast<std::size_t>(std::min(header.count, kMaxReservedElements)));
    for (std::int64_t i = 0; i < header.count; ++i) {
      auto value = reader_.ReadStringField(src_);
      if (!value) {
        return core::fail(core::wrapf(value.error(), "read {}[{}]: {}", label, i, value.error()));
      }
      out.emplace_back(*value);
    }
    // The strings read must take exactly the bytes the size declared.
    return checkArrayEnd(label, header);
  }

  // An array of records at `path`, where the reader stands: each element is
  // read by `read_element`, and what it leaves of the element is skipped.
  template <class Element>
  core::Status readRecords(Names path, std::string_view array, std::string_view element,
                           std::vector<Element>& out,
                           core::Status (ManifestReader::*read_element)(Element&)) {
    // Unlike readStrings, readRecords expects the caller to have advanced to the array field
    // already.
    CORE_ASSIGN_OR_RETURN(const ArrayHeader header, readArrayHeader(array));
    out.clear();
    out.reserve(static_cast<std::size_t>(std::min(header.count, kMaxReservedElements)));
    for (std::int64_t i = 0; i < header.count; ++i) {
      // The first element begins right after the header; before each later one, the reader moves
      // past what the previous element left unread.
      if (i > 0) {
        CORE_TRY(nextElement(path, element, i));
      }
      Element& value = out.emplace_back();
      if (auto read = (this->*read_element)(value); !read) {
        return core::fail(core::wrapf(read.error(), "read {} {}: {}", element, i, read.error()));
      }
    }
    // An empty array has no last element to move past.
    if (header.count > 0) {
      CORE_TRY(nextElement(path, element, header.count));  // past the last element's unknown fields
    }
    return checkArrayEnd(array, header);
  }

  core::Status nextElement(Names path, std::string_view element, std::int64_t i) {
    if (auto moved = reader_.AdvanceToNextElement(src_, path); !moved) {
      return core::fail(
          core::wrapf(moved.error(), "advance to {} element {}: {}", element, i, moved.error()));
    }
    return {};
  }

  core::Result<ArrayHeader> readArrayHeader(std::string_view label) {
    // start is taken before the size and count fields, which the size includes.
    ArrayHeader header{.start = reader_.Pos()};
    auto size = reader_.ReadSizeField(src_);
    if (!size) {
      return core::fail(core::wrapf(size.error(), "read {} array size: {}", label, size.error()));
    }
    auto count = reader_.ReadSizeField(src_);
    if (!count) {
      return core::fail(core::wrapf(count.error(), "read {} count: {}", label, count.error()));
    }
    header.size = *size;
    header.count = *count;
    // The size must cover at least its own 8 header bytes, and the rest must fit in the bytes
    // left; a size of 8 is an empty array.
    if (header.size < 8 || header.size - 8 > src_.Remaining()) {
      return core::fail("read {} array size: {} bytes do not fit its header and the {} bytes left", label,
                        header.size, src_.Remaining() + 8);
    }
    // Bounds the count by the room left. With a size of 48, the 40 bytes after the header hold at
    // most 10 four-byte elements, so a count of 11 is refused.
    if (header.count > (header.size - 8) / kMinElementSize) {
      return core::fail("read {} count: {} elements do not fit in {} bytes", label, header.count,
                        header.size);
    }
    return header;
  }

  core::Status checkArrayEnd(std::string_view label, const ArrayHeader& header) {
    // Catches elements that took fewer or more bytes than declared. For example, with start 200,
    // size 30 and a final position of 226, the check fails with 26 against 30.
    if (reader_.Pos() - header.start != header.size) {
      return core::fail("read {}: its elements take {} bytes where its size says {}", label,
                        reader_.Pos() - header.start, header.size);
    }
    return {};
  }

  // The byte source that every reader_ call reads from, passed in each time.
  rsfformat::ByteSource src_;
  rsfformat::Reader reader_;
};

}  // namespace

// Builds a reader for this one call, and prefixes any failure with the file name.
core::Result<std::vector<ExtensionSummary>> ReadRSFManifest(std::string_view bytes,
                                                            std::string_view file_name) {
  auto extensions = ManifestReader(bytes, file_name).ReadAll();
  if (!extensions) return core::fail(core::InFile(file_name, extensions.error()));
  return extensions;
}

}  // namespace models
