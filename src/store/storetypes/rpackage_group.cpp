// The server's side of R package records: flat views, field sets and the
// grouping of stored rows into one record with a sorted file list.
#include <algorithm>

#include <fmt/format.h>

#include "core/text.hpp"
#include "description/dependency/dependency.hpp"
#include "slog/logger.hpp"
#include "store/storetypes/licenses/licenses.hpp"
#include "store/storetypes/rdeps.hpp"
#include "store/storetypes/rpackage.hpp"

namespace storetypes {

namespace {

// True for empty text and for text of only whitespace, so a field set such as " \n" counts as
// absent and is never decoded.
bool isBlank(std::string_view text) { return core::trim_space(text).empty(); }

// The default-constructed time means "not known", so views get no date instead of carrying that
// zero value.
std::optional<timetext::Time> unlessZero(timetext::Time time) {
  if (time == timetext::Time{}) {
    return std::nullopt;
  }
  return time;
}

// A grouped file with its version parsed once for sorting.
struct SortableFile {
  // Moved into the grouped record once sorting is done.
  rsftypes::CheckpointPackageSnippet file;
  // Parsed only for archived files when several records are grouped; otherwise, and when parsing
  // fails, it stays a default version.
  util::Version version;
};

// The order of grouped files as a total order: current files first; archived
// files with different version texts by version (texts that do not parse sort
// lowest, among themselves by text); otherwise by R requirement, highest first,
// then by path, greatest first.
bool fileBefore(const SortableFile& x, const SortableFile& y, bool ascending) {
  // Current files always come before archived ones, whatever `ascending` says.
  if (x.file.Archived != y.file.Archived) {
    return !x.file.Archived;
  }
  // Versions are compared only between archived files whose texts differ. When both parse to equal
  // versions, or neither parses, the raw texts decide, so the order stays total. For example,
  // "also bad" comes before "bad version" ascending and after it descending.
  if (x.file.Archived && x.file.Version != y.file.Version) {
    int order = util::CompareVersions(x.version, y.version);
    if (order == 0) {
      order = x.file.Version < y.file.Version ? -1 : 1;
    }
    // Only the version step follows `ascending`; the R requirement and path steps below keep their
    // fixed direction.
    return ascending ? order < 0 : order > 0;
  }
  // Reached for current files and for archived files with the same version text: a higher R
  // requirement goes first.
  if (const int order = util::CompareVersions(x.file.RVer, y.file.RVer); order != 0) {
    return order > 0;
  }
  // Last resort: the greater path first, so "b.tgz" precedes "a.tgz" in both directions.
  return x.file.Path > y.file.Path;
}

// Rebuilds a file entry from one stored row. The row's dependency columns become a field set, and
// all other columns are copied into the entry and its DbInfo.
rsftypes::CheckpointPackageSnippet toFileEntry(const RPackageRecord& record, bool several) {
  rsftypes::ShortDescription description;
  description.Depends = record.Depends.String;
  description.Imports = record.Imports.String;
  description.LinkingTo = record.LinkingTo.String;
  description.Suggests = record.Suggests.String;
  description.Enhances = record.Enhances.String;
  description.NeedsCompilation = record.NeedsCompilation.String;
  description.OSType = record.OSType.String;
  description.License = record.License;
  description.SystemReqs = record.SystemReqs.String;

  // Stays unset for a single record without a path, so such an entry carries no R requirement.
  util::Version r_version;
  // A file with a path takes its R requirement from RDep. ReplaceR returns the Depends text with
  // that requirement and the parsed version. For example, Depends "methods, myR (>= 1.0)" with
  // RDep "R (>= 4.1)" gives "methods, myR (>= 1.0), R (>= 4.1)" and version 4.1.
  if (!record.Path.String.empty()) {
    auto [depends, version] = ReplaceR(record.RDep.String, description.Depends);
    description.Depends = std::move(depends);
    r_version = std::move(version);
  } else if (several) {
    r_version = GetR(record.Depends.String);
  }
  std::string field_set;
  // If marshalling fails, the error is logged and the entry gets an empty field set instead of
  // failing the whole group.
  if (auto encoded = description.Marshal()) {
    field_set = std::move(*encoded);
  } else {
    slog::Default().Error("unable to marshal short description for RPackageRecord", "error_msg",
                          encoded.error().message());
  }
  rsftypes::CheckpointPackageSnippet entry;
  entry.Summary = record.Summary.String;
  entry.DbId = record.Id;
  entry.Name = record.Name;
  entry.RVer = std::move(r_version);
  entry.Archived = record.Archived;
  entry.Version = record.Version;
  entry.Sha256SumOriginal = record.Sha256Sum;
  entry.RDep = record.RDep.String;
  entry.Path = record.Path.String;
  entry.TranCreate = record.TranCreate;
  // Widened with their sign, validity ignored, as the stored columns are.
  entry.TranDelete = static_cast<std::uint64_t>(static_cast<std::int64_t>(record.TranDelete.Int32));
  entry.TranArchive = static_cast<std::uint64_t>(static_cast<std::int64_t>(record.TranArchive.Int32));
  entry.FieldSetData = std::move(field_set);
  entry.DbInfo.Repository = record.Repository.String;
  entry.DbInfo.Type = record.Type;
  entry.DbInfo.Description = record.Description;
  entry.DbInfo.Date = record.Date.Time;
  entry.DbInfo.DatePublication = record.DatePublication.Time;
  entry.DbInfo.AuthorsR = record.AuthorsR;
  entry.DbInfo.Author = record.Author;
  entry.DbInfo.Maintainer = record.Maintainer;
  entry.DbInfo.URL = record.URL;
  entry.DbInfo.RemoteSha = record.RemoteSha.String;
  entry.DbInfo.BugReports = record.BugReports;
  entry.DbInfo.Occurred = record.Occurred;
  entry.DbInfo.Size = record.Size.Int64;
  entry.DbInfo.Readme = record.Readme.String;
  entry.DbInfo.SystemReqs = record.SystemReqs.String;
  entry.DbInfo.Collate = record.Collate.String;
  entry.DbInfo.BiocViews = record.BiocViews.String;
  return entry;
}

// Empty text becomes a NULL column; any other text is valid.
NullString nullableText(std::string text) {
  const bool valid = !text.empty();
  return {.String = std::move(text), .Valid = valid};
}

// The default-constructed time becomes a NULL column.
NullTime nullableTime(timetext::Time time) { return {.Time = time, .Valid = time != timetext::Time{}}; }

// The low 32 bits of a transaction id, valid when the id is set.
NullInt32 nullableTransaction(std::uint64_t id) {
  // For example, (1 << 32) + 9 is stored as 9 and valid; 0 is stored as NULL.
  return {.Int32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(id)), .Valid = id != 0};
}

}  // namespace

std::string rawDeps(const rsftypes::ShortDescription& description) {
  std::string lines;
  // Pointers into `description` fix the output order without copying the field texts.
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"Depends", &description.Depends},     {"Imports", &description.Imports},
      {"Suggests", &description.Suggests},   {"LinkingTo", &description.LinkingTo},
      {"Enhances", &description.Enhances},
  };
  for (const auto& [name, value] : fields) {
    if (!value->empty()) {
      lines += fmt::format("{}: {}\n", name, *value);
    }
  }
  return lines;
}

// Builds one view per file, even when the field set does not decode; such a view simply lacks
// license and dependency data.
std::vector<std::unique_ptr<Flattened>> RPackageRecord::Flatten(std::uint64_t repo_id) const {
  std::vector<std::unique_ptr<Flattened>> views;
  views.reserve(Files.size());
  for (const rsftypes::CheckpointPackageSnippet& file : Files) {
    rsftypes::ShortDescription description;
    if (!isBlank(file.FieldSetData)) {
      if (auto status = description.CleanUnmarshal(file.FieldSetData); !status) {
        slog::Default().Debug("error unmarshalling fieldset data for package", "package", Name, "version",
                              file.Version, "error", status.error().message());
      }
    }
    auto view = std::make_unique<FlattenedPackage>();
    view->Id = file.DbId;
    view->Name = Name;
    view->Version = file.Version;
    view->Path = file.Path;
    view->SourceId = SourceId;
    view->RepoId = repo_id;
    view->Type = "R";
    // With no license, Licenses and LicenseTypes stay empty rather than holding an empty entry.
    if (!description.License.empty()) {
      view->Licenses = {description.License};
      view->LicenseTypes = licenses::StandardizeLicenseR(description.License);
    }
    view->Snapshots = file.Snapshots;
    // A zero create transaction means none is recorded, so the view gets no Transactions at all.
    if (file.TranCreate != 0) {
      view->Transactions = storetypes::Transactions{.Create = file.TranCreate, .Archive = file.TranArchive};
    }
    view->AvailableVersions = AvailableVersions;
    view->RawDeps = rawDeps(description);
    // The publication date is preferred, with the package date as fallback; if both are unset, the
    // view has no date.
    view->PublicationDate = unlessZero(file.DbInfo.DatePublication != timetext::Time{} ? file.DbInfo.DatePublication
                                                                                         : file.DbInfo.Date);
    view->IngestDate = unlessZero(file.DbInfo.Occurred);
    views.push_back(std::move(view));
  }
  return views;
}

// Only the first non-blank field set is read. If it fails, later files are not tried and no field
// changes.
core::Status RPackageRecord::LoadFieldSet() {
  const auto with_field_set =
      std::ranges::find_if(Files, [](const auto& file) { return !isBlank(file.FieldSetData); });
  if (with_field_set == Files.end()) {
    return core::fail("no fieldset data found");
  }
  rsftypes::ShortDescription description;
  if (auto status = description.CleanUnmarshal(with_field_set->FieldSetData); !status) {
    return core::fail("error unmarshalling fieldset data for package {}: {}\n", Name, status.error().message());
  }
  // License is overwritten even when the field set has none; the four fields below are not.
  License = description.License;
  // LinkingTo, Enhances and the remaining fields are never taken from the field set here.
  const std::pair<NullString*, std::string*> taken[] = {
      {&Depends, &description.Depends},
      {&Imports, &description.Imports},
      {&Suggests, &description.Suggests},
      {&NeedsCompilation, &description.NeedsCompilation},
  };
  for (const auto& [field, value] : taken) {
    // An empty value keeps whatever the field held before, so values set earlier survive.
    if (!value->empty()) {
      *field = NullString{.String = std::move(*value), .Valid = true};
    }
  }
  return {};
}

// Only name, source and JSON path come from `this`. Version, ids and all other fields of the
// result stay at their defaults.
RPackageRecord RPackageRecord::Group(std::span<const RPackageRecord> records, bool ascending) const {
  if (records.empty()) {
    // No records gives a record with an empty name and no files.
    return RPackageRecord{};
  }
  const bool several = records.size() > 1;
  std::vector<SortableFile> files;
  files.reserve(records.size());
  for (const RPackageRecord& record : records) {
    rsftypes::CheckpointPackageSnippet file = toFileEntry(record, several);
    util::Version version;
    if (several && file.Archived) {
      version = util::ParseNewVersion(file.Version).value_or(util::Version{});
    }
    files.push_back({std::move(file), std::move(version)});
  }
  // A single file needs no ordering, and its version is never parsed.
  if (several) {
    std::ranges::sort(files, [ascending](const SortableFile& x, const SortableFile& y) {
      return fileBefore(x, y, ascending);
    });
  }
  RPackageRecord grouped;
  grouped.Name = Name;
  grouped.SourceId = SourceId;
  grouped.JsonPath = JsonPath;
  grouped.Files.reserve(files.size());
  for (SortableFile& sortable : files) {
    grouped.Files.push_back(std::move(sortable.file));
  }
  return grouped;
}

// Builds the row from the file alone, except for SourceId and the Bioconductor fields, which come
// from `this`.
core::Result<PackageRecord> RPackageRecord::FileToPackageRecord(const rsftypes::CheckpointPackageSnippet& file,
                                                                std::uint8_t options) const {
  rsftypes::ShortDescription description;
  if (!isBlank(file.FieldSetData)) {
    std::string field_set = file.FieldSetData;
    // The rewrite is applied to a copy before decoding. It changes how the dependency fields read,
    // for example "b,a (>=1.0)" into "b, a (>= 1.0)".
    if ((options & OptionRewriteDeps) != 0) {
      field_set = dependency::rewriteFS(field_set, true);
    }
    if (auto status = description.CleanUnmarshal(field_set); !status) {
      return core::fail("error unmarshalling fieldset data for package {}: {}\n", file.Name,
                        status.error().message());
    }
  }
  // Appends the file's R requirement to Depends, as toFileEntry does. For example, "methods" with
  // "R (>= 4.1)" gives "methods, R (>= 4.1)".
  if (!file.Path.empty()) {
    description.Depends = ReplaceR(file.RDep, description.Depends).first;
  }
  const rsftypes::DbInfo& info = file.DbInfo;
  PackageRecord row;
  row.Id = file.DbId;
  row.SourceId = SourceId;
  row.BiocRepo = BiocRepo;
  row.BiocVersion = BiocVersion;
  row.Checksum = file.Sha256SumOriginal;
  row.Name = file.Name;
  // A version that does not parse gives a default version instead of an error.
  row.Version = util::ParseNewVersion(file.Version).value_or(util::Version{});
  row.TranCreate = file.TranCreate;
  row.TranDelete = nullableTransaction(file.TranDelete);
  row.TranArchive = nullableTransaction(file.TranArchive);
  row.Title = nullableText(file.Summary);
  row.Depends = nullableText(std::move(description.Depends));
  row.Imports = nullableText(std::move(description.Imports));
  row.Suggests = nullableText(std::move(description.Suggests));
  row.LinkingTo = nullableText(std::move(description.LinkingTo));
  row.Enhances = nullableText(std::move(description.Enhances));
  row.NeedsCompilation = nullableText(std::move(description.NeedsCompilation));
  row.OSType = nullableText(std::move(description.OSType));
  row.License = std::move(description.License);
  row.Path = nullableText(file.Path);
  row.Repository = nullableText(info.Repository);
  row.Type = info.Type;
  row.Description = info.Description;
  row.Date = nullableTime(info.Date);
  row.DatePublication = nullableTime(info.DatePublication);
  row.AuthorsR = info.AuthorsR;
  row.Author = info.Author;
  row.Maintainer = info.Maintainer;
  row.URL = info.URL;
  row.BugReports = info.BugReports;
  row.Occurred = nullableTime(info.Occurred);
  // Size is valid only when positive; zero or negative sizes become NULL.
  row.Size = {.Int64 = info.Size, .Valid = info.Size > 0};
  row.RemoteSha = nullableText(info.RemoteSha);
  row.Readme = nullableText(info.Readme);
  row.SystemReqs = nullableText(info.SystemReqs);
  row.Collate = nullableText(info.Collate);
  row.BiocViews = nullableText(info.BiocViews);
  row.Archived = file.Archived;
  row.ReadmeData = file.ReadmeData;
  return row;
}

// The options are folded into one bitmask and passed to each file's conversion.
std::vector<PackageRecord> RPackageRecord::ToPackageRecords(std::initializer_list<Option> options) const {
  std::uint8_t combined = 0;
  for (const Option option : options) combined |= option;
  std::vector<PackageRecord> rows;
  if (Files.empty()) {
    // Without files, the record still gets one archived row unless OptionOmitEmpty is set.
    if ((combined & OptionOmitEmpty) == 0) {
      PackageRecord& row = rows.emplace_back();
      row.SourceId = SourceId;
      row.Name = Name;
      row.Archived = true;
      row.BiocRepo = BiocRepo;
      row.BiocVersion = BiocVersion;
    }
    return rows;
  }
  rows.reserve(Files.size());
  for (const rsftypes::CheckpointPackageSnippet& file : Files) {
    auto row = FileToPackageRecord(file, combined);
    if (!row) {
      slog::Default().Error("ToPackageRecords converting file to package record", "error",
                            row.error().message());
    }
    // A failed file still gets an empty row, so the rows stay aligned with Files by index.
    rows.push_back(row ? std::move(*row) : PackageRecord{});
  }
  return rows;
}

}  // namespace storetypes
