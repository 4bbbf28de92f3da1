#include "rsf/pypi/pypi_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "repository-snapshot-format/decode.hpp"
#include "rsf/internal/testfiles/testfiles.hpp"
#include "rsf/synth/synth.hpp"
#include "rsf/types/records.hpp"

namespace rsf {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using rsftypes::FullPackageRecordPyPI;

std::unique_ptr<PyPISnapshotReader> Open(std::string_view bytes) {
  auto settings = testing::OpenBytes(bytes, "cname");
  EXPECT_OK(settings);
  auto reader = std::make_unique<PyPISnapshotReader>();
  EXPECT_OK(reader->Init(*std::move(settings)));
  return reader;
}

std::string Generated(synth::PyPILayout layout) {
  synth::Options options{synth::Shape::kPyPI, 12, 6, 5, 1};
  options.pypi_layout = layout;
  rsfformat::StringSink sink;
  EXPECT_OK(synth::Generate(options, sink));
  return sink.bytes();
}

// The records as the generic decoder reads them.
std::vector<FullPackageRecordPyPI> Decoded(const std::string& bytes) {
  auto header = rsfformat::ReadHeader(bytes);
  auto decoder = rsfformat::RecordDecoder<FullPackageRecordPyPI>::Compile(header->index, header->version);
  std::vector<FullPackageRecordPyPI> records;
  EXPECT_OK(rsfformat::DecodeRange(*decoder, bytes, {header->first_record, static_cast<std::int64_t>(bytes.size()), 0},
                                   [&](FullPackageRecordPyPI& record) {
                                     records.push_back(record);
                                     return core::Status();
                                   }));
  return records;
}

// Walks every record as the PyPI mirroring command does: the record head, the
// key block, SnapshotData per element and the rest of the element skipped by
// its length; the result in the decoder's record form.
core::Result<std::vector<FullPackageRecordPyPI>> Walk(PyPISnapshotReader& reader) {
  rsfformat::Reader& fields = reader.Reader();
  rsfformat::ByteSource& src = reader.Buffer();
  std::vector<FullPackageRecordPyPI> records;
  while (true) {
    const std::int64_t start = fields.Pos();
    auto info = reader.RecordStart(fields);
    if (!info && core::is(info.error(), rsfformat::EndOfFile())) return records;
    CORE_TRY(info);
    EXPECT_EQ(info->Repo, "");
    FullPackageRecordPyPI& record = records.emplace_back();
    record.CanonicalName = info->Name;
    record.ProjectName = info->ProjectName;
    std::vector<std::pair<std::string, std::int64_t>> keys;
    for (std::int64_t i = 0; i < info->SnapshotCount; ++i) {
      CORE_ASSIGN_OR_RETURN(auto key, fields.ReadFixedStringField(PyPISnapshotReader::kKeyWidth, src));
      CORE_ASSIGN_OR_RETURN(auto length, fields.ReadSizeField(src));
      keys.emplace_back(key, length);
    }
    for (const auto& [key, length] : keys) {
      const std::int64_t element = fields.Pos();
      CORE_ASSIGN_OR_RETURN(const PyPISnapshotData data, reader.SnapshotData(fields));
      record.Snapshots.push_back({"", "", data.Deleted, key, std::string(data.Version),
                                  std::string(data.ReleaseDate), std::string(data.Summary)});
      CORE_TRY(fields.Discard(element + length - fields.Pos(), src, {"snapshots"}));
    }
    CORE_TRY(fields.Discard(start + info->Size - fields.Pos(), src, {""}));
  }
}

TEST(PyPISnapshotReader, ReadsEveryElementLayout) {
  const struct {
    synth::PyPILayout layout;
    SnapshotElementLayout learned;
  } cases[] = {
      {synth::PyPILayout::kReldateBeforeSummary, {true, true}},
      {synth::PyPILayout::kReldateAfterSummary, {true, false}},
      {synth::PyPILayout::kNoReldate, {false, false}},
  };
  for (const auto& c : cases) {
    const std::string bytes = Generated(c.layout);
    for (const bool read_reldate : {false, true}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(c.layout) << " reldate " << read_reldate);
      auto reader = Open(bytes);
      EXPECT_EQ(reader->Layout().HasReldate, c.learned.HasReldate);
      EXPECT_EQ(reader->Layout().ReldateBeforeSummary, c.learned.ReldateBeforeSummary);
      reader->SetReadReldate(read_reldate);
      auto walked = Walk(*reader);
      ASSERT_OK(walked);
      std::vector<FullPackageRecordPyPI> expected = Decoded(bytes);
      for (auto& record : expected) {
        record.Deps = record.Depsdict = record.License = record.Licensedict = record.Tagsdict = record.Reldates =
            record.Uploadspan = "";
        if (!read_reldate) {
          for (auto& element : record.Snapshots) element.ReleaseDate.clear();
        }
      }
      EXPECT_EQ(*walked, expected);
      EXPECT_EQ(reader->Progress(), 13u) << "twelve records and the end";
    }
  }
}

// An element with a release date but no summary.
struct NoSummary {
  bool Deleted = false;
  std::string Snapshot, Version, ReleaseDate;
  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("deleted", &NoSummary::Deleted),
                      rsfformat::Field("snapshot", &NoSummary::Snapshot).KeyOnly().Fixed(10),
                      rsfformat::Field("version", &NoSummary::Version),
                      rsfformat::Field("reldate", &NoSummary::ReleaseDate).Fixed(2)};
  }
};
struct NoSummaryRecord {
  std::string CanonicalName, ProjectName;
  std::vector<NoSummary> Snapshots;
  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("cname", &NoSummaryRecord::CanonicalName),
                      rsfformat::Field("pname", &NoSummaryRecord::ProjectName),
                      rsfformat::Field("snapshots", &NoSummaryRecord::Snapshots).KeyedBy("snapshot")};
  }
};

TEST(PyPISnapshotReader, AnElementWithoutASummaryIsAnError) {
  auto reader = Open(testing::Write(std::vector<NoSummaryRecord>{{"a", "A", {{false, "1700000000", "1.0", "\x01\x02"}}}}));
  EXPECT_FALSE(reader->Layout().HasReldate);
  reader->SetReadReldate(true);
  rsfformat::Reader& fields = reader->Reader();
  auto record = reader->RecordStart(fields);
  ASSERT_OK(record);
  EXPECT_EQ(record->ProjectName, "A");
  ASSERT_OK(fields.Discard(record->SnapshotCount * 14, reader->Buffer()));
  EXPECT_THAT(reader->SnapshotData(fields),
              IsErrorWith(::testing::EndsWith(".rsf: field not found in the index: snapshots.summary")));
  ASSERT_OK(fields.Discard(reader->Buffer().Remaining(), reader->Buffer()));
  EXPECT_THAT(reader->RecordStart(fields), IsError(rsfformat::EndOfFile()));
}

// A record after the last whole one, cut in its size field or too short for
// any field, is damage named by the file and its offset, not the end.
TEST(PyPISnapshotReader, OnlyAnEndOfFileBetweenRecordsEndsTheWalk) {
  const std::string bytes = Generated(synth::PyPILayout::kReldateBeforeSummary);
  const std::string damage[] = {std::string("\x08\0", 2), std::string("\x08\0\0\0\0\0\0\0", 8)};
  for (const std::string& tail : damage) {
    auto settings = testing::OpenBytes(bytes + tail, "");
    ASSERT_OK(settings);
    PyPISnapshotReader reader;
    ASSERT_OK(reader.Init(*std::move(settings)));
    EXPECT_THAT(Walk(reader),
                IsErrorWith(::testing::HasSubstr(fmt::format(".rsf: record at offset {}: ", bytes.size()))));
  }
}

TEST(PyPISnapshotReader, AnEmptyFileHasNoRecords) {
  auto reader = Open("");
  EXPECT_THAT(reader->RecordStart(reader->Reader()), IsError(rsfformat::EndOfFile()));
}

}  // namespace
}  // namespace rsf
