#include "rsf/cran/cran_reader.hpp"

#include <utility>

#include "internal/direct_read.hpp"
#include "internal/layout.hpp"
#include "rsf/reader/fail.hpp"
#include "rsf/reader/field.hpp"
#include "rsf/reader/matcher.hpp"
#include "rsf/types/sanitize.hpp"
#include "slog/logger.hpp"
#include "util/version/checks.hpp"

namespace rsf {

namespace {

// Refuses an element count that the bytes left of the record cannot hold before any loop.
core::Status checkCount(std::int64_t count, std::int64_t min_size, const rsfformat::ByteSource& src,
                        std::string_view array) {
  if (count > src.Remaining() / min_size) {
    return core::fail(
        src.Damage(fmt::format("array {} at offset {}: {} elements do not fit in the {} bytes left", array,
                               src.Offset(), count, src.Remaining())));
  }
  return {};
}

core::Result<std::string_view> readString(rsfformat::Reader& fields, rsfformat::ByteSource& src,
                                          std::int64_t width) {
  return width > 0 ? fields.ReadFixedStringField(width, src) : fields.ReadStringField(src);
}

}  // namespace

CRANSnapshotReader::CRANSnapshotReader() = default;
CRANSnapshotReader::~CRANSnapshotReader() = default;

CRANSnapshotReader::CRANSnapshotReader(RangeOf, const CRANSnapshotReader& parent, std::string_view records,
                                       std::int64_t begin, std::pmr::memory_resource* memory)
    : has_repo_(parent.has_repo_), variant_(parent.variant_), layout_(parent.layout_), memory_(memory) {
  state_.buf = rsfformat::ByteSource(records, begin, parent.state_.file.name());
  state_.fields.ShareIndex(parent.state_.fields);
  state_.sha256 = parent.state_.sha256;
  state_.snapshot = parent.state_.snapshot;
  state_.pin = parent.state_.pin;
  state_.delay = parent.state_.delay;
}

core::Status CRANSnapshotReader::Init(SnapshotReaderSettings settings) {
  CORE_TRY(state_.Init(settings, rsftypes::ReaderType::CRAN));
  lifecycle_.Init();
  has_repo_ = settings.hasRepo;
  variant_ = std::move(settings.variant);
  layout_ = std::make_shared<const internal::CranLayout>(internal::CranLayout::Resolve(state_.fields));
  return {};
}

core::Status CRANSnapshotReader::Close() {
  // The mapping stays until the reader is destroyed: records handed out view it.
  return lifecycle_.CloseOnce([] { return core::Status(); });
}

std::int64_t CRANSnapshotReader::PackagesCount() const {
  return state_.index ? static_cast<std::int64_t>(state_.index->size()) : 0;
}

std::int64_t CRANSnapshotReader::SnapshotNameLen() const {
  return internal::kCranKeyWidth;
}

core::Status CRANSnapshotReader::ConfigurePublishDelayForTest(std::string snapshot,
                                                              std::chrono::nanoseconds delay) {
  CORE_TRY(CheckPublishDelay(snapshot, delay, rsftypes::ReaderType::CRAN));
  state_.snapshot = std::move(snapshot);
  state_.delay = delay;
  return {};
}

core::Result<RecordInfo> CRANSnapshotReader::RecordStart(rsfformat::Reader& fields) {
  CORE_TRY(lifecycle_.StartRecord());
  RecordInfo record;
  CORE_ASSIGN_OR_RETURN(record.Size, fields.StartRecord(state_.buf));
  CORE_ASSIGN_OR_RETURN(record.Name, ReadStringAt(fields, state_.buf, layout_->name));
  if (has_repo_) {
    CORE_ASSIGN_OR_RETURN(record.Repo, ReadStringAt(fields, state_.buf, layout_->repo));
  }
  CORE_ASSIGN_OR_RETURN(record.SnapshotCount, ReadArrayHead(fields, state_.buf, layout_->snapshots));
  return record;
}

core::Status CRANSnapshotReader::Seek(rsfformat::Reader& fields, std::int64_t offset, rsfformat::Path path) {
  CORE_TRY(fields.Seek(offset, state_.buf, path));
  lifecycle_.AddProgress();
  return {};
}

core::Result<CRANSnapshotReader::ElementHead> CRANSnapshotReader::SnapshotData(rsfformat::Reader& fields) {
  ElementHead head;
  CORE_TRY(AdvanceTo(fields, state_.buf, layout_->deleted));
  CORE_ASSIGN_OR_RETURN(head.Deleted, fields.ReadBoolField(state_.buf));
  CORE_ASSIGN_OR_RETURN(head.FileCount, ReadArrayHead(fields, state_.buf, layout_->files));
  return head;
}

// Reads `count` files elements, each to its end; leaves the field reader after
// the last one, with `files` the current path.
core::Result<std::pmr::vector<FileView>> CRANSnapshotReader::snapshotFiles(rsfformat::Reader& fields,
                                                                           std::int64_t count) {
  const internal::ElementPlan& plan = layout_->file_plan;
  CORE_TRY(plan.status);
  CORE_TRY(checkCount(count, layout_->file_min_size, state_.buf, "files"));
  std::pmr::vector<FileView> files(static_cast<std::size_t>(count), memory_);
  if (plan.flat) {
    if (const auto read = internal::ReadFlatFiles(*layout_, state_.buf.Peek(), files)) {
      CORE_TRY(fields.Discard(static_cast<std::int64_t>(*read), state_.buf, *layout_->files));
      return files;
    }
  }
  for (FileView& file : files) {
    for (const internal::ElementPlan::Step& step : plan.steps) {
      if (step.field < 0) {
        CORE_TRY(fields.SkipValue(state_.buf, step.entry));
        continue;
      }
      const internal::FileField& field = internal::kFileFields[static_cast<std::size_t>(step.field)];
      auto value = readString(fields, state_.buf, field.width);
      if (!value) return FailIn(field.failure, value.error());
      file.*field.member = *value;
    }
  }
  CORE_TRY(fields.Discard(0, state_.buf, *layout_->files));
  return files;
}

core::Result<std::int64_t> CRANSnapshotReader::snapshotArchivedData(rsfformat::Reader& fields) {
  return ReadArrayHead(fields, state_.buf, layout_->archived);
}

core::Result<std::pmr::vector<ArchivedView>> CRANSnapshotReader::snapshotArchivedVersions(
    rsfformat::Reader& fields, std::int64_t count) {
  static constexpr std::string_view kFailures[] = {"error reading archived version",
                                                   "error reading archived version size",
                                                   "error reading archived version modified time"};
  const internal::ElementPlan& plan = layout_->archived_plan;
  CORE_TRY(plan.status);
  CORE_TRY(checkCount(count, layout_->archived_min_size, state_.buf, "archived"));
  std::pmr::vector<ArchivedView> versions(static_cast<std::size_t>(count), memory_);
  if (plan.flat) {
    if (const auto read = internal::ReadFlatArchived(*layout_, state_.buf.Peek(), versions)) {
      CORE_TRY(fields.Discard(static_cast<std::int64_t>(*read), state_.buf, *layout_->archived));
      return versions;
    }
  }
  for (ArchivedView& archived : versions) {
    for (const internal::ElementPlan::Step& step : plan.steps) {
      if (step.field < 0) {
        CORE_TRY(fields.SkipValue(state_.buf, step.entry));
        continue;
      }
      const std::string_view failure = kFailures[step.field];
      if (step.field == 0) {
        auto version = fields.ReadStringField(state_.buf);
        if (!version) return FailIn(failure, version.error());
        archived.Version = *version;
      } else {
        auto number = fields.ReadIntField(state_.buf);
        if (!number) return FailIn(failure, number.error());
        (step.field == 1 ? archived.Size : archived.MTime) = *number;
      }
    }
  }
  CORE_TRY(fields.Discard(0, state_.buf, *layout_->archived));
  return versions;
}

// The archived versions of the element the field reader stands in.
core::Result<std::pmr::vector<ArchivedView>> CRANSnapshotReader::archivedVersions(rsfformat::Reader& fields) {
  auto count = snapshotArchivedData(fields);
  if (!count) return FailIn("error getting archived info", count.error());
  auto versions = snapshotArchivedVersions(fields, *count);
  if (!versions) return FailIn("error reading archived versions", versions.error());
  return versions;
}

core::Result<CRANSnapshotReader::ElementFiles> CRANSnapshotReader::elementFiles(rsfformat::Reader& fields) {
  CORE_ASSIGN_OR_RETURN(const ElementHead head, SnapshotData(fields));
  ElementFiles element{head.Deleted, std::pmr::vector<FileView>(memory_)};
  if (!head.Deleted && head.FileCount > 0) {
    CORE_ASSIGN_OR_RETURN(element.Files, snapshotFiles(fields, head.FileCount));
  }
  return element;
}

RPackageView CRANSnapshotReader::recordView(const RecordInfo& record, std::uint64_t source_id) const {
  RPackageView view(memory_);
  view.Name = record.Name;
  view.BiocRepo = record.Repo;
  view.BiocVersion = variant_;
  view.SourceId = source_id;
  return view;
}

core::Result<WithSnapshot> CRANSnapshotReader::sendPackageSimple(rsfformat::Reader& fields, const ElementAt& at,
                                                                 std::uint64_t source_id, bool with_archived) {
  CORE_ASSIGN_OR_RETURN(const ElementHead head, SnapshotData(fields));
  WithSnapshot value{recordView(at.record, source_id), at.key};
  RPackageView& view = value.Package;
  if (head.Deleted) {
    view.Deleted = true;
    return value;
  }
  if (head.FileCount > 0) {
    CORE_ASSIGN_OR_RETURN(view.Files, snapshotFiles(fields, head.FileCount));
    view.JsonKey = at.key;
  }
  if (with_archived) {
    auto count = snapshotArchivedData(fields);
    if (!count) return FailIn("sendPackageSimple: error reading archived header", count.error());
    auto versions = snapshotArchivedVersions(fields, *count);
    if (!versions) return FailIn("sendPackageSimple: error reading archived versions", versions.error());
    view.ArchivedVersionsRSF = *std::move(versions);
  }
  return value;
}

core::Result<std::optional<RPackageView>> CRANSnapshotReader::sendPackage(rsfformat::Reader& fields,
                                                                          const ElementAt& at,
                                                                          std::uint64_t source_id,
                                                                          bool look_for_archived,
                                                                          bool with_archived_versions) {
  CORE_ASSIGN_OR_RETURN(ElementHead head, SnapshotData(fields));
  if (head.Deleted) {
    return std::nullopt;
  }
  RPackageView view = recordView(at.record, source_id);
  view.JsonKey = at.key;
  if (look_for_archived && head.FileCount == 0) {
    if (with_archived_versions) {
      auto versions = archivedVersions(fields);
      if (!versions) {
        return FailIn("error reading archived versions prior to looking for archived data", versions.error());
      }
      view.ArchivedVersionsRSF = *std::move(versions);
    }
    // The newest older checkpoint with files serves, unless the package was
    // deleted in between.
    for (std::int64_t older = at.position + 1; older < at.record.SnapshotCount; ++older) {
      if (auto advanced = fields.AdvanceToNextElement(state_.buf, kSnapshots); !advanced) {
        return FailIn("error advancing to next snapshot while looking for archived data", advanced.error());
      }
      auto older_head = SnapshotData(fields);
      if (!older_head) {
        return FailIn("error reading snapshot data while looking for archived data", older_head.error());
      }
      if (older_head->Deleted) return std::nullopt;
      if (older_head->FileCount > 0) {
        head.FileCount = older_head->FileCount;
        break;
      }
    }
    view.Archived = true;
  }
  CORE_ASSIGN_OR_RETURN(view.Files, snapshotFiles(fields, head.FileCount));
  if (with_archived_versions && !view.Archived) {
    auto versions = archivedVersions(fields);
    if (!versions) return FailIn("error reading archived versions after snapshot files", versions.error());
    view.ArchivedVersionsRSF = *std::move(versions);
  }
  if (!look_for_archived && view.Files.empty()) {
    return std::nullopt;
  }
  return view;
}

core::Result<RPackageView> CRANSnapshotReader::sendPackageWithVersionConstraint(
    rsfformat::Reader& fields, const ElementAt& at, std::uint64_t source_id,
    const core::Result<pypkg::version::Specifiers>& constraint) {
  RPackageView view = recordView(at.record, source_id);
  view.JsonKey = at.key;
  for (std::int64_t position = at.position; position < at.record.SnapshotCount; ++position) {
    if (position > at.position) {
      if (auto advanced = fields.AdvanceToNextElement(state_.buf, kSnapshots); !advanced) {
        return FailIn("error advancing to next snapshot while looking for snapshot with matching version",
                      advanced.error());
      }
    }
    CORE_ASSIGN_OR_RETURN(const ElementHead head, SnapshotData(fields));
    if (head.FileCount == 0) continue;
    CORE_ASSIGN_OR_RETURN(const std::pmr::vector<FileView> files, snapshotFiles(fields, head.FileCount));
    for (const FileView& file : files) {
      if (!constraint) {
        slog::Default().Error("RSF sendPackageWithVersionConstraint error parsing version constraint", "error",
                              constraint.error().message());
        continue;
      }
      if (util::version::RCheckWithSpecifier(*constraint, rsftypes::SanitizeCranVersion(file.Version))) {
        view.Files.push_back(file);
      }
    }
  }
  return view;
}

}  // namespace rsf
