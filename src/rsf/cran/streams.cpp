#include <algorithm>
#include <functional>
#include <span>
#include <utility>

#include "internal/direct_read.hpp"
#include "repository-snapshot-format/decode.hpp"
#include "rsf/cran/cran_reader.hpp"
#include "rsf/reader/matcher.hpp"
#include "rsf/snapshot_name.hpp"
#include "rsf/stream/parallel_source.hpp"
#include "rsf/types/sanitize.hpp"
#include "util/processors.hpp"

namespace rsf {

namespace {

// A stream's values: per element that `walk` stops at, what `send` makes of it
// (nothing for some elements).
template <class T, class Walk, class Send>
class WalkSource final : public ValueSource<T> {
 public:
  WalkSource(Walk walk, Send send) : walk_(std::move(walk)), send_(std::move(send)) {}

  core::Result<T*> Produce() override {
    while (true) {
      CORE_ASSIGN_OR_RETURN(const std::optional<ElementAt> at, walk_.Next());
      if (!at) return nullptr;
      CORE_ASSIGN_OR_RETURN(current_, send_(*at));
      if (current_) return &*current_;
    }
  }

 private:
  Walk walk_;
  Send send_;
  std::optional<T> current_;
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

// The parallel streams' blocks: at most this many bytes, each decoded with the
// records that start in it, and this many in flight per thread.
constexpr std::int64_t kRangeBytes = std::int64_t{1} << 20;
constexpr std::size_t kRangesPerThread = 2;

// The lists a consumer reads first of a value, asked for ahead of it.
void prefetchLists(const WithSnapshot& value) {
  const RPackageView& view = value.Package;
  if (!view.Files.empty()) {
    __builtin_prefetch(view.Files.data());
    __builtin_prefetch(reinterpret_cast<const char*>(view.Files.data()) + sizeof(FileView) / 2);
  }
  if (!view.ArchivedVersionsRSF.empty()) __builtin_prefetch(view.ArchivedVersionsRSF.data());
}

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

int CRANSnapshotReader::ParallelThreads(int threads) {
  return threads > 0 ? threads : std::max(1, static_cast<int>(util::UsableProcessors()) - 1);
}

Stream<WithSnapshot> CRANSnapshotReader::parallel(std::uint64_t source_id, bool with_archived, int threads) {
  using Source = OrderedParallelSource<WithSnapshot>;
  const int workers = ParallelThreads(threads);
  // An arena per block in flight, and one that keeps the last values delivered.
  const std::size_t arena_count = kRangesPerThread * static_cast<std::size_t>(workers) + 1;
  while (arenas_.size() < arena_count) arenas_.emplace_back();
  std::vector<Arena*> arenas;
  for (std::size_t i = 0; i < arena_count; ++i) arenas.push_back(&arenas_[i]);
  auto plan = [this, source_id, with_archived, workers]() -> core::Result<Source::Cutter> {
    // The blocks start where the reader stands; the reader ends at the end of the file.
    const std::int64_t begin = state_.buf.Offset();
    const auto size = static_cast<std::int64_t>(state_.file.bytes().size());
    CORE_TRY(state_.fields.Discard(state_.buf.Remaining(), state_.buf));
    // Small enough that every thread gets several blocks even of a small file.
    const std::int64_t range_bytes =
        std::clamp<std::int64_t>((size - begin) / (workers * kRangesPerThread * 4), 1, kRangeBytes);
    auto chain = std::make_shared<rsfformat::RecordChain>(begin, size, range_bytes, state_.file.name());
    // None when the file's layout is one only the field reader reads.
    std::shared_ptr<const internal::RecordShape> shape;
    if (auto found = internal::RecordShape::For(state_.fields, *layout_, has_repo_, with_archived)) {
      shape = std::make_shared<const internal::RecordShape>(*std::move(found));
    }
    return [this, source_id, with_archived, chain, shape,
            block = std::int64_t{0}]() mutable -> core::Result<Source::Cut> {
      if (block == chain->Blocks()) return Source::Cut{};
      return Source::Cut{[this, source_id, with_archived, chain, shape, block](
                             Arena& memory, std::vector<WithSnapshot>& out, bool& no_values_follow) {
                           return decodeBlock(*chain, block, source_id, with_archived, shape.get(), memory,
                                              out, no_values_follow);
                         },
                         ++block == chain->Blocks()};
    };
  };
  return Stream<WithSnapshot>(std::make_unique<Source>(std::move(plan), workers, std::move(arenas),
                                                       lifecycle_.ProgressCounter(), Done(), &prefetchLists),
                              Done());
}

core::Status CRANSnapshotReader::decodeBlock(rsfformat::RecordChain& chain, std::int64_t block,
                                             std::uint64_t source_id, bool with_archived,
                                             const internal::RecordShape* shape, Arena& memory,
                                             std::vector<WithSnapshot>& out, bool& no_values_follow) {
  CORE_ASSIGN_OR_RETURN(const rsfformat::CopiedBlock copied,
                        rsfformat::CopyBlock(state_.file, chain, block, [&](std::size_t bytes) {
                          return static_cast<char*>(memory.allocate(bytes, 1));
                        }));
  const rsfformat::RecordChain::Link& link = copied.link;
  lifecycle_.AddProgress(static_cast<std::uint64_t>(link.records.records));
  // The blocks after the one where the last record starts hold no record.
  no_values_follow =
      link.records.records > 0 && link.records.end == static_cast<std::int64_t>(state_.file.bytes().size());
  if (link.records.records > 0) {
    CORE_TRY(decodeRecords(copied.records, link.records.begin, source_id, with_archived, shape, memory, out));
  }
  return link.damage;
}

core::Status CRANSnapshotReader::decodeRecords(std::string_view records, std::int64_t begin,
                                               std::uint64_t source_id, bool with_archived,
                                               const internal::RecordShape* shape, Arena& memory,
                                               std::vector<WithSnapshot>& out) const {
  std::size_t direct = 0;  // the bytes of the records decoded straight from them
  if (shape != nullptr) {
    internal::DirectRecords decoder(*layout_, *shape, Matcher(*this), variant_, source_id, with_archived,
                                    &memory);
    while (direct < records.size()) {
      const std::optional<std::size_t> size = decoder.Record(records.substr(direct), out);
      if (!size) break;
      direct += *size;
    }
    if (direct == records.size()) return {};
  }
  // The field reader reads the rest, and reports the record that stopped the
  // direct decoding as it reports damage everywhere.
  records.remove_prefix(direct);
  CRANSnapshotReader range(RangeOf{}, *this, records, begin + static_cast<std::int64_t>(direct), &memory);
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
