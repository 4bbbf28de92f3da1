/*
 * Encodes test projects into a PyPI snapshot's byte layout. Bytes supplies varints and
 * length-prefixed strings, Body and Blob lay out one project's versions, ProjectRecords turns a
 * Projects map into records, and WriteSnapshot streams them to disk. Zstandard helpers train and
 * apply dictionaries.
 */
#include "pyresolver/testing/snapshot_builder.hpp"

#include <zdict.h>
#include <zstd.h>

#include "pyresolver/pypirsf/file.hpp"
#include "repository-snapshot-format/writer.hpp"

namespace pyresolver::testing {

// Base-128 with the low seven bits first and the high bit set on every byte but the last; 300
// gives 0xAC then 0x02.
Bytes& Bytes::Uvarint(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<char>(v));
  return *this;
}

std::string Body(const std::map<std::string, Release>& versions) {
  Bytes b;
  // Four sections follow, each in the same key order: dependency data, version texts with their
  // slots, wheel-tag data, then yanked positions.
  b.Uvarint(versions.size());
  for (const auto& [key, r] : versions) {
    b.Str(r.requires_python).Uvarint(r.requires_dist.size());
    for (const std::string& line : r.requires_dist) b.Uvarint(0).Str(line).Str("");
    b.Uvarint(r.extras.size());
    for (const std::string& extra : r.extras) b.Str(extra);
  }
  b.Uvarint(versions.size());
  std::uint64_t slot = 0;
  for (const auto& [key, r] : versions) b.Str(key).Uvarint(slot++);
  for (const auto& [key, r] : versions) {
    if (!r.tags_captured) {
      b.Uvarint(0);
      continue;
    }
    // The tag count is doubled with the sdist flag in the low bit, so two tags and an sdist give
    // 2*3+1 = 7; a captured release never writes less than 2, which keeps it apart from an
    // uncaptured 0.
    b.Uvarint(2 * (r.wheel_tags.size() + 1) + (r.has_sdist ? 1 : 0));
    for (const std::string& tag : r.wheel_tags) b.Uvarint(0).Str(tag);
  }
  std::vector<std::uint64_t> yanked;
  std::uint64_t index = 0;
  for (const auto& [key, r] : versions) {
    if (r.yanked) yanked.push_back(index);
    ++index;
  }
  b.Uvarint(yanked.size());
  // Positions are written as gaps after the previous one, so positions 1, 2 and 5 give 1, 0 and 2.
  std::int64_t previous = -1;
  for (const std::uint64_t y : yanked) {
    b.Uvarint(y - static_cast<std::uint64_t>(previous + 1));
    previous = static_cast<std::int64_t>(y);
  }
  return b;
}

std::string TrainDictionary(const std::vector<std::string>& samples) {
  std::string joined;
  std::vector<std::size_t> sizes;
  for (const std::string& s : samples) {
    joined += s;
    sizes.push_back(s.size());
  }
  // The dictionary has a 16 KiB capacity and is cut to what training produced.
  std::string dict(16 << 10, '\0');
  const std::size_t size = ZDICT_trainFromBuffer(dict.data(), dict.size(), joined.data(), sizes.data(),
                                                 static_cast<unsigned>(sizes.size()));
  if (ZDICT_isError(size)) return {};
  dict.resize(size);
  return dict;
}

std::string Compress(std::string_view data, std::string_view dictionary) {
  // The buffer is sized by ZSTD_compressBound so one call fits; compression runs at level 3.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  ZSTD_CCtx* context = ZSTD_createCCtx();
  const std::size_t size = ZSTD_compress_usingDict(context, out.data(), out.size(), data.data(), data.size(),
                                                   dictionary.data(), dictionary.size(), 3);
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(size)) return {};
  out.resize(size);
  return out;
}

std::string DepsDict(const std::vector<std::string>& names, std::string_view zdict) {
  Bytes b;
  b.Byte(1).Uvarint(names.size());
  for (const std::string& name : names) b.Str(name);
  return b.Uvarint(zdict.size()).Raw(zdict);
}

std::string Blob(const std::map<std::string, Release>& versions) {
  // Appended rather than `"\x02" + Body(...)`, which GCC 12 at -O3 misreads as an overflow.
  std::string blob(1, '\x02');
  blob += Body(versions);
  return blob;
}

std::vector<Record> ProjectRecords(const Projects& projects, WorldOptions options) {
  std::vector<Record> records;
  for (const auto& [name, versions] : projects) {
    const bool first = records.empty();
    // Only the first record in name order carries the dependency dictionary, with no names and an
    // empty dictionary, and, with complete tags, the tag dictionary; later records leave both
    // fields empty.
    records.push_back({name, Blob(versions), first ? DepsDict({}, "") : "",
                       first && options.tags_complete ? std::string("\x01\x01", 2) : ""});
  }
  if (options.yanks_captured) {
    records.push_back({std::string(pypirsf::kYankHistoryRecord), std::string("\x02\x01\x01\x00", 4), "", ""});
  }
  return records;
}

core::Status WriteSnapshot(const std::filesystem::path& path, const std::vector<Record>& records) {
  CORE_ASSIGN_OR_RETURN(rsfformat::FileSink sink, rsfformat::FileSink::Create(path));
  rsfformat::Writer<Record> writer(sink, 2);
  for (const Record& record : records) {
    CORE_TRY(writer.WriteObject(record));
  }
  return sink.Close();
}

core::Status WriteCompleteSnapshot(const std::filesystem::path& path, const Projects& projects) {
  return WriteSnapshot(path, ProjectRecords(projects, {.tags_complete = true, .yanks_captured = true}));
}

}  // namespace pyresolver::testing
