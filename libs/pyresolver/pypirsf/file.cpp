/*
 * Maps a snapshot file and scans it once, record by record, keeping each project's name and record
 * offset, the dictionaries of the first project record and the yank history from the sentinel
 * record. Field positions are resolved in the index once, during scan, and reused by every later
 * read. Deps seeks a copy of the field reader to a stored offset, decodes that record's deps blob
 * with the file's dictionaries and overrides yanked flags from the history.
 */
#include "pyresolver/pypirsf/file.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace pyresolver::pypirsf {
namespace {

using rsfformat::ByteSource;
using rsfformat::EndOfFile;
using rsfformat::Reader;

// Moves to a field looked up before; "field not found" when the index lacks it.
core::Status advance(Reader& fields, ByteSource& src, const core::Result<rsfformat::FieldRef>& field) {
  // Passes on the lookup's own error, so callers can still test it against FieldNotFound.
  if (!field) return core::fail(field.error());
  return fields.AdvanceTo(src, *field);
}

// Prefixes the cause with the record's offset, as in "pypirsf: reading cname at 120: ...", and
// keeps the cause matchable.
core::Error wrapAt(const core::Error& cause, std::string_view what, std::int64_t pos) {
  return core::wrapf(cause, "pypirsf: {} at {}: {}", what, pos, cause);
}

}  // namespace

const core::Error& ErrPackageNotFound() {
  static const core::Error err("pypirsf: package not found");
  return err;
}

const core::Error& ErrNoDepsData() {
  static const core::Error err("pypirsf: this RSF carries no dependency data");
  return err;
}

core::Result<std::unique_ptr<File>> File::Open(const std::filesystem::path& path) {
  std::unique_ptr<File> file(new File());
  CORE_ASSIGN_OR_RETURN(file->file_, rsfformat::MappedFile::Open(path));
  // Scan errors get the file name through core::InFile; a failure to map the file is returned
  // unchanged.
  if (auto scanned = file->scan(); !scanned) {
    return core::fail(core::InFile(file->file_.name(), scanned.error()));
  }
  return file;
}

core::Status File::Close() {
  if (dict_) {
    dict_->Close();
  }
  file_ = rsfformat::MappedFile();
  return {};
}

core::Status File::scan() {
  ByteSource src(file_.bytes(), 0, file_.name());
  if (auto index = schema_.ReadIndex(src); !index) {
    return core::fail(core::wrapf(index.error(), "pypirsf: reading schema: {}", index.error()));
  }
  // An index without fields has no place before its first field.
  CORE_ASSIGN_OR_RETURN(const rsfformat::FieldRef record_start, schema_.Resolve({""}));
  // A failed lookup is kept rather than returned, because a file may lack deps, depsdict or
  // tagsdict, and each use decides whether that is an error.
  fields_ = {schema_.Resolve({"cname"}), schema_.Resolve({"deps"}), schema_.Resolve({"depsdict"}),
             schema_.Resolve({"tagsdict"}), record_start};
  bool first_project = true;
  while (true) {
    const std::int64_t pos = schema_.Pos();
    // Only here, with no byte left, does the file end: a record cut anywhere is
    // damage, and its reads never run into the next record.
    auto size = schema_.StartRecord(src);
    if (!size) {
      if (core::is(size.error(), EndOfFile())) break;
      return core::fail(core::wrapf(size.error(), "pypirsf: reading record size: {}", size.error()));
    }
    if (auto advanced = advance(schema_, src, fields_.cname); !advanced) {
      return core::fail(wrapAt(advanced.error(), "advancing to cname", pos));
    }
    auto cname = schema_.ReadStringField(src);
    if (!cname) {
      return core::fail(wrapAt(cname.error(), "reading cname", pos));
    }
    // Each sentinel record replaces whatever an earlier one left. A broken one leaves no history,
    // only an error naming the file and offset, and the scan goes on.
    if (*cname == kYankHistoryRecord) {
      history_.reset();
      history_error_.reset();
      if (auto loaded = loadYankHistory(schema_, src); !loaded) {
        history_.reset();
        history_error_ =
            core::InFile(file_.name(), wrapAt(loaded.error(), "reading yank-history sentinel", pos));
      }
    } else {
      // A project name seen twice keeps the later record's offset.
      offsets_.insert_or_assign(std::string(*cname), pos);
      // Only the first project record's dictionaries are read, and a failure there fails the whole
      // Open.
      if (first_project) {
        first_project = false;
        CORE_TRY(loadDict(schema_, src));
        CORE_TRY(loadTags(schema_, src));
      }
    }
    // Skips whatever is left of the record. For example, at pos 100 with size 50 and the reader at
    // 130, it discards 20 bytes to reach 150, however many fields were read.
    if (auto skipped = schema_.Discard(pos + *size - schema_.Pos(), src, fields_.recordStart); !skipped) {
      return core::fail(core::wrapf(skipped.error(), "pypirsf: skipping to next record after {}: {}", pos,
                                    skipped.error()));
    }
  }
  // This is reached when no project record came before the end, since loadDict either sets dict_
  // or fails.
  if (!dict_) {
    return core::fail(ErrNoDepsData());
  }
  return {};
}

core::Status File::loadDict(Reader& fields, ByteSource& src) {
  if (auto advanced = advance(fields, src, fields_.depsdict); !advanced) {
    if (core::is(advanced.error(), rsfformat::FieldNotFound())) {
      return core::fail(ErrNoDepsData());
    }
    return core::fail(core::wrapf(advanced.error(), "pypirsf: advancing to depsdict: {}", advanced.error()));
  }
  auto field = fields.ReadStringField(src);
  if (!field) {
    return core::fail(core::wrapf(field.error(), "pypirsf: reading depsdict: {}", field.error()));
  }
  // An empty field still gives a Dict, with no names and no decoder, so the file counts as
  // carrying dependency data.
  if (field->empty()) {
    dict_.emplace();
    return {};
  }
  auto parsed = ParseDepsdictField(*field);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "pypirsf: parsing depsdict: {}", parsed.error()));
  }
  dict_ = *std::move(parsed);
  return {};
}

core::Status File::loadTags(Reader& fields, ByteSource& src) {
  // Unlike depsdict, a missing or empty tagsdict is not an error; tags_ then stays unset and
  // TagDict() returns null.
  if (auto advanced = advance(fields, src, fields_.tagsdict); !advanced) {
    if (core::is(advanced.error(), rsfformat::FieldNotFound())) {
      return {};
    }
    return core::fail(core::wrapf(advanced.error(), "pypirsf: advancing to tagsdict: {}", advanced.error()));
  }
  auto field = fields.ReadStringField(src);
  if (!field) {
    return core::fail(core::wrapf(field.error(), "pypirsf: reading tagsdict: {}", field.error()));
  }
  if (field->empty()) {
    return {};
  }
  auto parsed = ParseTagsdictField(*field);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "pypirsf: parsing tagsdict: {}", parsed.error()));
  }
  tags_ = *std::move(parsed);
  return {};
}

core::Status File::loadYankHistory(Reader& fields, ByteSource& src) {
  if (auto advanced = advance(fields, src, fields_.deps); !advanced) {
    return core::fail(core::wrapf(advanced.error(), "advancing to deps: {}", advanced.error()));
  }
  auto field = fields.ReadStringField(src);
  if (!field) {
    return core::fail(core::wrapf(field.error(), "reading deps: {}", field.error()));
  }
  if (field->empty()) {
    return core::fail("sentinel record has no deps payload");
  }
  // Dict() here is the member function, which gives the dictionary loaded so far; it is null when
  // the sentinel precedes the first project record.
  auto history = DecodeYankHistory(*field, Dict());
  if (!history) {
    return core::fail(core::wrapf(history.error(), "decoding: {}", history.error()));
  }
  history_ = *std::move(history);
  return {};
}

core::Result<PackageDeps> File::Deps(std::string_view name) const {
  // The lookup is exact and byte-wise, so "B" does not find "b".
  const auto found = offsets_.find(std::string(name));
  if (found == offsets_.end()) {
    return core::fail(
        core::wrapf(ErrPackageNotFound(), "pypirsf: {}: {}", core::quote(name), ErrPackageNotFound()));
  }
  const auto fail = [&](const core::Error& cause, std::string_view what) {
    return core::fail(
        core::InFile(file_.name(), core::wrapf(cause, "pypirsf: {}: {}{}", core::quote(name), what, cause)));
  };
  ByteSource src(file_.bytes(), 0, file_.name());
  // Each call reads with its own copy of the reader and never moves schema_, so concurrent calls
  // do not share a reader position.
  Reader fields = schema_;
  static_cast<void>(fields.Seek(found->second, src));
  if (auto size = fields.StartRecord(src); !size) {
    return fail(size.error(), "reading record size: ");
  }
  if (auto advanced = advance(fields, src, fields_.deps); !advanced) {
    if (core::is(advanced.error(), rsfformat::FieldNotFound())) {
      return core::fail(ErrNoDepsData());
    }
    return fail(advanced.error(), "advancing to deps: ");
  }
  auto field = fields.ReadStringField(src);
  if (!field) {
    return fail(field.error(), "reading deps: ");
  }
  auto decoded = DecodePackage(*field, Dict(), TagDict());
  if (!decoded) {
    return fail(decoded.error(), "");
  }
  // For each version the history names, the last transition's yanked flag replaces the blob's.
  // Versions with no transitions, or absent from the blob, are left alone, and the history adds no
  // versions.
  if (const YankHistory::Versions* history = history_ ? history_->Project(std::string(name)) : nullptr) {
    for (const auto& [key, transitions] : *history) {
      const auto version = decoded->find(key);
      if (!transitions.empty() && version != decoded->end()) {
        version->second.Yanked = transitions.back().yanked;
      }
    }
  }
  return decoded;
}

std::vector<std::string> File::Packages() const {
  std::vector<std::string> names;
  names.reserve(offsets_.size());
  for (const auto& [name, offset] : offsets_) {
    names.push_back(name);
  }
  // The hash map's iteration order is unspecified, so the names are sorted before they are
  // returned.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pyresolver::pypirsf
