#include <algorithm>
#include <functional>
#include <span>
#include <thread>
#include <utility>

#include "repository-snapshot-format/decode.hpp"
#include "rsf/cran/cran_reader.hpp"
#include "rsf/snapshot_name.hpp"
#include "rsf/stream/parallel_source.hpp"
#include "rsf/types/sanitize.hpp"

namespace rsf {

namespace {

// A stream's values: per element that `walk` stops at, what `send` makes of it
// (nothing for some elements).
template <class T, class Walk, class Send>
class WalkSource final : public ValueSource<T> {
 public:
  WalkSource(Walk walk, Send send) : walk_(std::move(walk)), send_(std::move(send)) {}

  core::Result<std::optional<T>> Produce() override {
    while (true) {
      CORE_ASSIGN_OR_RETURN(const std::optional<ElementAt> at, walk_.Next());
      if (!at) return std::nullopt;
      CORE_ASSIGN_OR_RETURN(std::optional<T> value, send_(*at));
      if (value) return value;
    }
  }

 private:
  Walk walk_;
  Send send_;
};

template <class T, class Walk, class Send>
Stream<T> walkStream(Walk walk, Send send, std::stop_token done) {
  return Stream<T>(std::make_unique<WalkSource<T, Walk, Send>>(std::move(walk), std::move(send)),
                   std::move(done));
}

// The one element FindPackageByIndex finds, as a walk.
class FindWalk {
 public:
  FindWalk(SnapshotReader& reader, std::string target, std::shared_ptr<const rsftypes::NameMatcher> name)
      : reader_(reader), target_(std::move(target)), name_(std::move(name)) {}

  core::Result<std::optional<ElementAt>> Next() {
    if (std::exchange(done_, true)) return std::nullopt;
    return FindPackageByIndex(reader_, target_, *name_, reader_.Descending());
  }

 private:
  SnapshotReader& reader_;
  std::string target_;
  std::shared_ptr<const rsftypes::NameMatcher> name_;
  bool done_ = false;
};

// The parallel streams' ranges: at most this many bytes of whole records (or
// one record), and this many in flight per thread.
constexpr std::int64_t kRangeBytes = std::int64_t{256} << 10;
constexpr std::size_t kRangesPerThread = 2;

}  // namespace

Stream<WithSnapshot> CRANSnapshotReader::allSnapshots(ElementWalk walk, std::uint64_t source_id,
                                                      bool with_archived) {
  return walkStream<WithSnapshot>(
      std::move(walk),
      [this, source_id, with_archived](const ElementAt& at) -> core::Result<std::optional<WithSnapshot>> {
        return sendPackageSimple(state_.fields, at, source_id, with_archived);
      },
      Done());
}

Stream<WithSnapshot> CRANSnapshotReader::PackagesAllSnapshots(std::uint64_t source_id) {
  return allSnapshots(ElementWalk::AllRecords(*this), source_id, false);
}

Stream<WithSnapshot> CRANSnapshotReader::PackagesAllSnapshotsWithArchived(std::uint64_t source_id) {
  return allSnapshots(ElementWalk::AllRecords(*this), source_id, true);
}

Stream<WithSnapshot> CRANSnapshotReader::PackageAllSnapshots(std::shared_ptr<const rsftypes::NameMatcher> name,
                                                             std::uint64_t source_id) {
  return allSnapshots(ElementWalk::OneRecord(*this, std::move(name)), source_id, false);
}

Stream<WithSnapshot> CRANSnapshotReader::PackageAllSnapshotsWithArchived(
    std::shared_ptr<const rsftypes::NameMatcher> name, std::uint64_t source_id) {
  return allSnapshots(ElementWalk::OneRecord(*this, std::move(name)), source_id, true);
}

Stream<RPackageView> CRANSnapshotReader::atSnapshot(std::string_view snapshot, std::uint64_t source_id,
                                                    bool look_for_archived, bool with_archived_versions) {
  auto key = CranConvertSnapshot(snapshot);
  if (!key) return Stream<RPackageView>::Failed(key.error());
  return walkStream<RPackageView>(
      SnapshotWalk(*this, *key, true, Descending()),
      [=, this](const ElementAt& at) {
        return sendPackage(state_.fields, at, source_id, look_for_archived, with_archived_versions);
      },
      Done());
}

Stream<RPackageView> CRANSnapshotReader::Packages(std::string_view snapshot, std::uint64_t source_id) {
  return atSnapshot(snapshot, source_id, false, false);
}

Stream<RPackageView> CRANSnapshotReader::PackagesAll(std::string_view snapshot, std::uint64_t source_id) {
  return atSnapshot(snapshot, source_id, true, false);
}

Stream<RPackageView> CRANSnapshotReader::PackagesWithArchivedVersions(std::string_view snapshot,
                                                                      std::uint64_t source_id) {
  return atSnapshot(snapshot, source_id, true, true);
}

Stream<RPackageView> CRANSnapshotReader::onePackage(std::string_view snapshot,
                                                    std::shared_ptr<const rsftypes::NameMatcher> name,
                                                    std::uint64_t source_id, bool with_archived_versions) {
  auto key = CranConvertSnapshot(snapshot);
  if (!key) return Stream<RPackageView>::Failed(key.error());
  return walkStream<RPackageView>(
      FindWalk(*this, *key, std::move(name)),
      [=, this](const ElementAt& at) { return sendPackage(state_.fields, at, source_id, true, with_archived_versions); },
      Done());
}

Stream<RPackageView> CRANSnapshotReader::Package(std::string_view snapshot,
                                                 std::shared_ptr<const rsftypes::NameMatcher> name,
                                                 std::uint64_t source_id) {
  return onePackage(snapshot, std::move(name), source_id, false);
}

Stream<RPackageView> CRANSnapshotReader::PackageWithArchivedVersions(
    std::string_view snapshot, std::shared_ptr<const rsftypes::NameMatcher> name, std::uint64_t source_id) {
  return onePackage(snapshot, std::move(name), source_id, true);
}

Stream<RPackageView> CRANSnapshotReader::PackageWithVersionConstraint(
    std::string_view snapshot, std::shared_ptr<const rsftypes::NameMatcher> name, std::string_view constraint,
    std::uint64_t source_id) {
  auto key = CranConvertSnapshot(snapshot);
  if (!key) return Stream<RPackageView>::Failed(key.error());
  // A constraint that does not parse is reported per file read, and keeps none.
  auto specifiers = pypkg::version::NewRSpecifiers(constraint, &rsftypes::SanitizeCranVersion);
  return walkStream<RPackageView>(
      FindWalk(*this, *key, std::move(name)),
      [this, source_id, specifiers = std::move(specifiers)](
          const ElementAt& at) -> core::Result<std::optional<RPackageView>> {
        return sendPackageWithVersionConstraint(state_.fields, at, source_id, specifiers);
      },
      Done());
}

Stream<WithSnapshot> CRANSnapshotReader::PackagesAllSnapshotsParallel(std::uint64_t source_id, int threads) {
  return parallel(source_id, false, threads);
}

Stream<WithSnapshot> CRANSnapshotReader::PackagesAllSnapshotsParallelWithArchived(std::uint64_t source_id,
                                                                                  int threads) {
  return parallel(source_id, true, threads);
}

Stream<WithSnapshot> CRANSnapshotReader::parallel(std::uint64_t source_id, bool with_archived, int threads) {
  using Source = OrderedParallelSource<WithSnapshot>;
  const int workers =
      threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::size_t window = kRangesPerThread * static_cast<std::size_t>(workers);
  while (arenas_.size() < window) arenas_.emplace_back();
  std::vector<Arena*> arenas;
  for (std::size_t i = 0; i < window; ++i) arenas.push_back(&arenas_[i]);
  auto plan = [this, source_id, with_archived, workers]() -> core::Result<Source::Cutter> {
    // The ranges start where the reader stands; the reader ends at the end of the file.
    const std::int64_t begin = state_.buf.Offset();
    const auto size = static_cast<std::int64_t>(state_.file.bytes().size());
    CORE_TRY(state_.fields.Discard(state_.buf.Remaining(), state_.buf));
    // Small enough that every thread gets several ranges even of a small file.
    const std::int64_t range_bytes =
        std::clamp<std::int64_t>((size - begin) / (workers * kRangesPerThread * 4), 1, kRangeBytes);
    return [this, source_id, with_archived, range_bytes,
            scanner = rsfformat::RecordScanner(state_.file, begin)]() mutable -> core::Result<Source::Cut> {
      CORE_ASSIGN_OR_RETURN(const std::optional<rsfformat::RecordRange> range, scanner.Next(range_bytes));
      if (!range) return Source::Cut{};
      lifecycle_.AddProgress(static_cast<std::uint64_t>(range->records));
      return Source::Cut{
          [this, range = *range, source_id, with_archived](Arena& memory, std::vector<WithSnapshot>& out) {
            return decodeRange(range.begin, range.end, source_id, with_archived, memory, out);
          },
          scanner.AtEnd()};
    };
  };
  return Stream<WithSnapshot>(std::make_unique<Source>(std::move(plan), workers, std::move(arenas),
                                                       lifecycle_.ProgressCounter(), Done()),
                              Done());
}

core::Status CRANSnapshotReader::decodeRange(std::int64_t begin, std::int64_t end, std::uint64_t source_id,
                                             bool with_archived, Arena& memory,
                                             std::vector<WithSnapshot>& out) const {
  // A copy of the range, not the mapping: see MappedFile::ReadAt.
  const std::span records(static_cast<char*>(memory.allocate(static_cast<std::size_t>(end - begin), 1)),
                          static_cast<std::size_t>(end - begin));
  CORE_TRY(state_.file.ReadAt(begin, records));
  CRANSnapshotReader range(RangeOf{}, *this, std::string_view(records.data(), records.size()), begin,
                           &memory);
  ElementWalk walk = ElementWalk::AllRecords(range);
  while (true) {
    CORE_ASSIGN_OR_RETURN(const std::optional<ElementAt> at, walk.Next());
    if (!at) return {};
    CORE_ASSIGN_OR_RETURN(WithSnapshot value,
                          range.sendPackageSimple(range.state_.fields, *at, source_id, with_archived));
    out.push_back(std::move(value));
  }
}

}  // namespace rsf
