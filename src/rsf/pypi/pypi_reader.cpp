#include "rsf/pypi/pypi_reader.hpp"

#include <utility>

#include "rsf/reader/field.hpp"

namespace rsf {

// The fields the reader reads, resolved once; a field the file lacks, or holds
// with another type, keeps the error for the first read of it.
struct PyPISnapshotReader::Fields {
  using Field = core::Result<rsfformat::FieldRef>;
  Field cname, pname, snapshots, deleted, version, reldate, summary;
};

namespace {

SnapshotElementLayout learnLayout(const rsfformat::Index& index) {
  SnapshotElementLayout layout;
  const auto snapshots = std::ranges::find(index, "snapshots", &rsfformat::IndexEntry::FieldName);
  if (snapshots == index.end()) {
    return layout;
  }
  std::optional<std::size_t> reldate, summary;
  for (std::size_t i = 0; i < snapshots->Subfields.size(); ++i) {
    const std::string& name = snapshots->Subfields[i].FieldName;
    if (name == "reldate") reldate = i;
    if (name == "summary") summary = i;
  }
  if (reldate && summary) {
    layout = {true, *reldate < *summary};
  }
  return layout;
}

}  // namespace

core::Status PyPISnapshotReader::Init(SnapshotReaderSettings settings) {
  CORE_TRY(state_.Init(settings, rsftypes::ReaderType::PyPI));
  lifecycle_.Init();
  const rsfformat::Reader& fields = state_.fields;
  layout_ = learnLayout(fields.GetIndex());
  using rsfformat::kTypeBool, rsfformat::kTypeFixedString, rsfformat::kTypeString;
  paths_ = std::make_shared<const Fields>(Fields{
      RequireField(fields, {"cname"}, kTypeString),
      RequireField(fields, {"pname"}, kTypeString),
      RequireKeyedArray(fields, {"snapshots"}, kKeyWidth),
      RequireField(fields, {"snapshots", "deleted"}, kTypeBool),
      RequireField(fields, {"snapshots", "version"}, kTypeString),
      RequireField(fields, {"snapshots", "reldate"}, kTypeFixedString, 2),
      RequireField(fields, {"snapshots", "summary"}, kTypeString),
  });
  return {};
}

core::Status PyPISnapshotReader::Close() {
  return lifecycle_.CloseOnce([] { return core::Status(); });
}

core::Result<PyPIRecordInfo> PyPISnapshotReader::RecordStart(rsfformat::Reader& fields) {
  CORE_TRY(lifecycle_.StartRecord());
  PyPIRecordInfo record;
  CORE_ASSIGN_OR_RETURN(record.Size, fields.StartRecord(state_.buf));
  CORE_ASSIGN_OR_RETURN(record.Name, ReadStringAt(fields, state_.buf, paths_->cname));
  CORE_ASSIGN_OR_RETURN(record.ProjectName, ReadStringAt(fields, state_.buf, paths_->pname));
  CORE_ASSIGN_OR_RETURN(record.SnapshotCount, ReadArrayHead(fields, state_.buf, paths_->snapshots));
  return record;
}

core::Result<PyPISnapshotData> PyPISnapshotReader::SnapshotData(rsfformat::Reader& fields) {
  PyPISnapshotData data;
  CORE_TRY(AdvanceTo(fields, state_.buf, paths_->deleted));
  CORE_ASSIGN_OR_RETURN(data.Deleted, fields.ReadBoolField(state_.buf));
  CORE_ASSIGN_OR_RETURN(data.Version, ReadStringAt(fields, state_.buf, paths_->version));
  const bool read_date = layout_.HasReldate && read_reldate_;
  const auto readDate = [&]() -> core::Status {
    CORE_TRY(AdvanceTo(fields, state_.buf, paths_->reldate));
    CORE_ASSIGN_OR_RETURN(data.ReleaseDate, fields.ReadFixedStringField(2, state_.buf));
    return {};
  };
  if (read_date && layout_.ReldateBeforeSummary) {
    CORE_TRY(readDate());
  }
  CORE_ASSIGN_OR_RETURN(data.Summary, ReadStringAt(fields, state_.buf, paths_->summary));
  if (read_date && !layout_.ReldateBeforeSummary) {
    CORE_TRY(readDate());
  }
  return data;
}

}  // namespace rsf
