#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"
#include "pyresolver/pypirsf/blob.hpp"
#include "pyresolver/pypirsf/dictionaries.hpp"
#include "pyresolver/pypirsf/yank_history.hpp"
#include "repository-snapshot-format/bytes.hpp"
#include "repository-snapshot-format/reader.hpp"

// The dependency data of a PyPI checkpoint snapshot file, read project by
// project: Open scans the file once for each record's name and offset, the
// file-wide dictionaries and the yank history; Deps decodes one project's blob
// when asked.
namespace pyresolver::pypirsf {

// "pypirsf: package not found".
const core::Error& ErrPackageNotFound();
// "pypirsf: this RSF carries no dependency data".
const core::Error& ErrNoDepsData();

// The name of the record that carries the file's yank history.
inline constexpr std::string_view kYankHistoryRecord = "~kwy-yank-history-v1";

class File {
 public:
  // Maps the file read-only and scans it. Fails with ErrNoDepsData() when the
  // file has no project record or no `depsdict` field.
  static core::Result<std::unique_ptr<File>> Open(const std::filesystem::path& path);

  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Ends the dictionary's decoder and releases the file; no call may follow
  // and none may be running.
  core::Status Close();

  // One project's versions, decoded afresh; the yank history, where it names a
  // version, overrides the blob's yanked flag. Safe to call from several
  // threads at once.
  core::Result<PackageDeps> Deps(std::string_view name) const;

  // The dictionaries of the first project record; null when absent.
  const pypirsf::Dict* Dict() const { return dict_ ? &*dict_ : nullptr; }
  const pypirsf::TagDict* TagDict() const { return tags_ ? &*tags_ : nullptr; }
  bool WheelTagsComplete() const { return tags_ && tags_->Complete(); }

  // The yank history; null when the file has none or it could not be read.
  const YankHistory* History() const { return history_ ? &*history_ : nullptr; }
  bool YanksCaptured() const { return history_ && history_->Captured(); }
  // Why the yank-history record could not be read; none when it was or there was none.
  const std::optional<core::Error>& HistoryError() const { return history_error_; }

  // Projects indexed (the yank-history record not counted).
  std::size_t Len() const { return offsets_.size(); }
  // Their names in ascending byte-wise order.
  std::vector<std::string> Packages() const;
  bool Has(std::string_view name) const { return offsets_.contains(std::string(name)); }

 private:
  File() = default;

  core::Status scan();
  core::Status loadDict(rsfformat::Reader& fields, rsfformat::ByteSource& src);
  core::Status loadTags(rsfformat::Reader& fields, rsfformat::ByteSource& src);
  core::Status loadYankHistory(rsfformat::Reader& fields, rsfformat::ByteSource& src);

  // The fields read, looked up in the index once; none for a field it lacks.
  struct Fields {
    // Looked up once; a field the index lacks keeps the error that says so.
    core::Result<rsfformat::FieldRef> cname, deps, depsdict, tagsdict;
    rsfformat::FieldRef recordStart;
  };

  rsfformat::MappedFile file_;
  // A field reader holding the file's index, copied for every record read.
  rsfformat::Reader schema_;
  Fields fields_;
  absl::flat_hash_map<std::string, std::int64_t> offsets_;
  std::optional<pypirsf::Dict> dict_;
  std::optional<pypirsf::TagDict> tags_;
  std::optional<YankHistory> history_;
  std::optional<core::Error> history_error_;
};

}  // namespace pyresolver::pypirsf
