/*
 * Turns snapshot-details JSON files into the digests of the package sources to fetch, each with
 * its listed size, plus an estimated download size. snapshotDetailsArtifacts turns package records
 * into the list of files, each with a local path and a URL; it checks names and drops dates
 * outside the bounds. collectPackageShas reads those files in parallel slices through
 * readEachInOrder and hands each one on in item order. Without a window it uses
 * readPackageSources. With a window it makes two passes of readSnapshotDetails: the first gathers
 * each package's current digests, and the second prunes archived entries against them and rewrites
 * the files. Digests are deduplicated in a hash map and sorted once by inByteOrder, and
 * onlyMissingFiles sorts batch failures that are only not-found errors from the rest.
 */
#include "cmd/zelv-offline-downloader/rmirror/source_details.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/ascii.h>
#include <absl/strings/escaping.h>
#include <fmt/format.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/rmirror/selection_keys.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "description/description.hpp"
#include "graph/parallel.hpp"
#include "internal/plain_sources.hpp"
#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"
#include "util/escape.hpp"
#include "util/processors.hpp"
#include "util/safepath.hpp"

namespace cmd {

std::string binaryUnits(std::uint64_t bytes) {
  struct Unit {
    int shift;
    const char* name;
  };
  // Ordered from largest to smallest, so the first unit that the count exceeds is the largest one;
  // a shift of 60 is the largest power of 1024 that fits in 64 bits.
  static constexpr std::array<Unit, 5> kUnits{{{60, "EB"}, {50, "PB"}, {40, "TB"}, {30, "GB"}, {20, "MB"}}};
  for (const Unit& unit : kUnits) {
    const std::uint64_t size = std::uint64_t{1} << unit.shift;
    // The comparison is strict, so an exact power falls to the next unit down: 1048576 is not
    // greater than 1 << 20 and prints as "1024.0 KB".
    if (bytes > size)
      return fmt::format("{:.1f} {}", static_cast<double>(bytes) / static_cast<double>(size), unit.name);
  }
  // 0 through 1024 print as whole bytes, for example "1024 B"; 1025 goes on to print "1.0 KB".
  if (bytes <= 1024) return fmt::format("{} B", bytes);
  return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
}

std::string DownloadSize::String() const {
  std::string text = binaryUnits(static_cast<std::uint64_t>(Bytes));
  // The suffix appears only when at least one source had no positive published size.
  if (Unsized > 0) text += fmt::format(" plus {} file(s) of unpublished size", Unsized);
  return text;
}

namespace {

// The details document of a file's text; a document that does not decode fails
// with "unable to read <path>: <cause>".
core::Result<SnapshotDetails> decodeSnapshotDetails(std::string_view text, const std::string& path) {
  // The cause is passed to wrapf and is also formatted into the text, so the message reads "unable
  // to read <path>: <cause>" for both parse and unmarshal failures.
  const auto unreadable = [&](const core::Error& cause) {
    return core::fail(core::wrapf(cause, "unable to read {}: {}", path, cause));
  };
  auto json = jsondec::Parse(text);
  if (!json) return unreadable(json.error());
  SnapshotDetails details;
  if (auto read = details.Doc.UnmarshalJSON(*json); !read) return unreadable(read.error());
  // Whether "Current" was absent or null is taken from the raw JSON, so that
  // rewritePrunedSnapshotJSON can write it back as null instead of as an empty array.
  const nlohmann::json* current = jsondec::Find(*json, "Current");
  details.CurrentNull = current == nullptr || current->is_null();
  return details;
}

}  // namespace

core::Result<SnapshotDetails> readSnapshotDetails(const std::string& path) {
  // A file that cannot be read, or that is larger than kMaxDocumentBytes, fails with the read
  // error as is, without the "unable to read" wrapping.
  CORE_ASSIGN_OR_RETURN(const std::string text, core::read_file(path, kMaxDocumentBytes));
  return decodeSnapshotDetails(text, path);
}

// Duplicates are kept here; collectPackageShas removes them. For example, size 1024 with
// size_rewritten 2048 gives Size 2048 and SizeOriginal 1024.
std::vector<PackageSource> packageSources(const rsftypes::CheckpointSnapshotDetails& details) {
  std::vector<PackageSource> sources;
  sources.reserve(details.Current.size() + details.Archived.size());
  for (const auto* list : {&details.Current, &details.Archived}) {
    for (const rsftypes::CheckpointPackageDetails& entry : *list) {
      sources.push_back({entry.Sha256Sum, entry.SizeRewritten > 0 ? entry.SizeRewritten : entry.SizeOriginal,
                         entry.SizeOriginal});
    }
  }
  return sources;
}

core::Result<std::vector<PackageSource>> readPackageSources(const std::string& path) {
  CORE_ASSIGN_OR_RETURN(const std::string text, core::read_file(path, kMaxDocumentBytes));
  // When plainPackageSources yields a result, no document is built; otherwise the full decode
  // gives the same sources and the same failures as readSnapshotDetails.
  if (auto sources = plainPackageSources(text)) return std::move(*sources);
  CORE_ASSIGN_OR_RETURN(const SnapshotDetails details, decodeSnapshotDetails(text, path));
  return packageSources(details.Doc);
}

core::Status rewritePrunedSnapshotJSON(const Say& say, const std::string& path,
                                       const SnapshotDetails& details) {
  jsonenc::Value doc = details.Doc.ToJSON();
  // Restores a null "Current" that ToJSON would otherwise emit from the decoded, empty list.
  if (details.CurrentNull) doc["Current"] = nullptr;
  // The file is replaced atomically with mode 0640, and the failure status is returned as well as
  // printed.
  if (auto saved = getter::WriteFileAtomically(path, jsonenc::encode(doc), 0640); !saved) {
    say("Failed to save json: " + saved.error().message());
    return saved;
  }
  return {};
}

std::pair<std::vector<rsftypes::CheckpointPackageDetails>, int> retainArchivedByVersion(
    const std::vector<rsftypes::CheckpointPackageDetails>& archived, const std::set<std::string>& versions) {
  std::vector<rsftypes::CheckpointPackageDetails> kept;
  for (const rsftypes::CheckpointPackageDetails& entry : archived) {
    description::DescriptionPlain description;
    // An entry whose version cannot be told is kept: nothing proves it outside.
    if (!description.CleanUnmarshal(entry.RawDescription) || description.Version.empty() ||
        versions.contains(description.Version)) {
      kept.push_back(entry);
    }
  }
  // Cannot go negative, since kept holds a subset of archived.
  const int removed = static_cast<int>(archived.size() - kept.size());
  return {std::move(kept), removed};
}

namespace {

// Prunes the archived list of one file to the window; returns how many entries
// went.
int pruneArchived(SnapshotDetails& details, const std::set<std::string>* current_digests,
                  const std::set<std::string>* retained_versions) {
  auto& archived = details.Doc.Archived;
  // Digests take precedence over versions, but an empty digest set counts as absent, so a package
  // whose files list nothing current falls through to the version rule. With neither rule, nothing
  // is removed.
  if (current_digests != nullptr && !current_digests->empty()) {
    const auto before = archived.size();
    std::erase_if(archived, [&](const rsftypes::CheckpointPackageDetails& entry) {
      return !current_digests->contains(entry.Sha256Sum);
    });
    return static_cast<int>(before - archived.size());
  }
  if (retained_versions != nullptr && !retained_versions->empty()) {
    auto [kept, removed] = retainArchivedByVersion(archived, *retained_versions);
    archived = std::move(kept);
    return removed;
  }
  return 0;
}

// A snapshot key YYYYMMDD as midnight UTC; none when it is not a date.
std::optional<timetext::Time> snapshotDate(std::string_view key) {
  // Only exactly eight ASCII digits are considered; "2024XX01" gives none, so the caller keeps its
  // file.
  if (key.size() != 8 || !std::ranges::all_of(key, absl::ascii_isdigit)) return std::nullopt;
  const auto digits = [&](std::size_t at, std::size_t n) {
    int value = 0;
    for (char c : key.substr(at, n)) value = value * 10 + (c - '0');
    return value;
  };
  const std::chrono::year_month_day day{std::chrono::year(digits(0, 4)),
                                        std::chrono::month(static_cast<unsigned>(digits(4, 2))),
                                        std::chrono::day(static_cast<unsigned>(digits(6, 2)))};
  // Rejects dates that do not exist, such as 20240230.
  if (!day.ok()) return std::nullopt;
  return timetext::Time(std::chrono::sys_days(day));
}

core::Status checkServerName(std::string_view name, std::string_view source) {
  if (auto checked = util::CheckPathComponent(name); !checked) {
    // The error is wrapped with `source` appended, so the message names the snapshot file that
    // held the bad name.
    return core::fail(core::wrapf(checked.error(), "{} in {}", checked.error(), source));
  }
  return {};
}

template <class Map>
const typename Map::mapped_type* findIn(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  // The pointer points into `map` and is valid only while the map is unchanged; it is null when
  // the key is absent.
  return found == map.end() ? nullptr : &found->second;
}

// Reads the details files of `items` with `read` (a path to a result) on a
// thread per usable processor, a slice at a time so that only one slice is held decoded,
// and hands each to `use` (item, path, read result) in item order; the first
// failure of `use` ends the walk.
template <class Read, class Use>
core::Status readEachInOrder(const std::vector<Artifact>& items, Read&& read, Use&& use) {
  constexpr std::size_t kSlice = 1024;
  // Sized for one slice and reused for every slice; with no items it is empty and neither loop
  // runs.
  std::vector<std::invoke_result_t<Read&, const std::string&>> results(std::min(kSlice, items.size()));
  for (std::size_t begin = 0; begin < items.size(); begin += kSlice) {
    const std::size_t count = std::min(kSlice, items.size() - begin);
    std::atomic<std::size_t> next{0};
    // Each worker takes the next unclaimed index from the shared counter; relaxed ordering is
    // enough because the counter only hands out distinct indices. The ordered loop below depends
    // on every result of the slice having been written.
    graph::RunWorkers(std::min(util::UsableProcessors(), count), [&](std::size_t) {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        const Artifact& item = items[begin + i];
        results[i] = read(item.Dir + "/" + item.FileName);
      }
    });
    for (std::size_t i = 0; i < count; ++i) {
      const Artifact& item = items[begin + i];
      // A result is moved into `use` and overwritten by the next slice. A failure returns at once,
      // so later slices are never read.
      CORE_TRY(use(item, item.Dir + "/" + item.FileName, std::move(results[i])));
    }
  }
  return {};
}

// The digests and their sizes in byte order of the digests.
std::map<std::string, std::int64_t> inByteOrder(const absl::flat_hash_map<std::string, std::int64_t>& shas) {
  // The views point at the keys of `shas`, so the map must outlive this sort.
  std::vector<std::pair<std::string_view, std::int64_t>> sorted(shas.begin(), shas.end());
  std::ranges::sort(sorted);
  std::map<std::string, std::int64_t> ordered;
  // The digests are unique and already ascending, so each insertion goes at the end with the hint.
  for (const auto& [digest, bytes] : sorted) ordered.emplace_hint(ordered.end(), digest, bytes);
  return ordered;
}

}  // namespace

bool isSha256(std::string_view text) {
  // ascii_isxdigit accepts upper- and lower-case hex digits.
  return text.size() == 64 && std::ranges::all_of(text, absl::ascii_isxdigit);
}

core::Result<std::pair<std::map<std::string, std::int64_t>, DownloadSize>> collectPackageShas(
    const Say& say, const std::vector<Artifact>& items, std::optional<timetext::Time> window,
    const RetainedVersions& retained) {
  // Deduplicated by hash while the files are walked (each file lists most of
  // its package's digests again), ordered once at the end.
  absl::flat_hash_map<std::string, std::int64_t> shas;
  DownloadSize size;
  // Each new digest once, in the order of the files and their entries.
  const auto add = [&](const std::vector<PackageSource>& sources, const std::string& path) -> core::Status {
    for (const PackageSource& source : sources) {
      if (!isSha256(source.Sha256Sum)) {
        return core::fail(core::errorf("invalid SHA-256 {} in {}", core::quote(source.Sha256Sum), path));
      }
      // A non-positive original size is recorded as -1, meaning unknown.
      const std::int64_t listed = source.SizeOriginal > 0 ? source.SizeOriginal : -1;
      if (const auto [known, added] = shas.try_emplace(source.Sha256Sum, listed); !added) {
        // Once a digest is -1 it stays -1, since a later positive size differs from it. For
        // example, kX listed with 7 and then 8 ends as -1.
        if (known->second != listed) known->second = -1;  // listings that disagree tell nothing
        continue;
      }
      // Only the first listing of a digest counts toward the estimate: its rewritten size when
      // positive, else its original size, and otherwise it counts as one unsized file.
      if (source.Size > 0) {
        // Published sizes are the server's word: an absurd one saturates the
        // estimate rather than overflowing it.
        size.Bytes = source.Size > std::numeric_limits<std::int64_t>::max() - size.Bytes
                         ? std::numeric_limits<std::int64_t>::max()
                         : size.Bytes + source.Size;
      } else {
        ++size.Unsized;
      }
    }
    return {};
  };
  const auto unreadable = [&](const core::Error& error) {
    say("Some errors occurred during download: " + error.message());
  };
  if (!window) {
    CORE_TRY(readEachInOrder(items, readPackageSources,
                             [&](const Artifact&, const std::string& path,
                                 core::Result<std::vector<PackageSource>> sources) -> core::Status {
                               // An unreadable file is reported and skipped, and the other files
                               // still count.
                               if (!sources) {
                                 unreadable(sources.error());
                                 return {};
                               }
                               return add(*sources, path);
                             }));
    return std::pair{inByteOrder(shas), size};
  }

  // A copy, extended by the first pass, so an archived entry of a package survives if any of that
  // package's files lists it as current. Every readable file creates its package's entry here,
  // even when that entry is empty.
  std::map<std::string, std::set<std::string>> current_digests = retained.FileDigests;
  // Unreadable files are reported by the second pass.
  (void)readEachInOrder(items, readSnapshotDetails,
                        [&](const Artifact& item, const std::string&,
                            core::Result<SnapshotDetails> details) -> core::Status {
                          // Failures are ignored here because the second pass reads the same file
                          // again and reports them.
                          if (!details) return {};
                          auto& digests = current_digests[item.Name];
                          for (const auto& entry : details->Doc.Current) digests.insert(entry.Sha256Sum);
                          return {};
                        });
  int excluded = 0;
  CORE_TRY(readEachInOrder(items, readSnapshotDetails,
                           [&](const Artifact& item, const std::string& path,
                               core::Result<SnapshotDetails> details) -> core::Status {
                             if (!details) {
                               unreadable(details.error());
                               return {};
                             }
                             // A file with no archived entries is neither pruned nor rewritten.
                             if (!details->Doc.Archived.empty()) {
                               const int removed =
                                   pruneArchived(*details, findIn(current_digests, item.Name),
                                                 findIn(retained.ArchivedVersions, item.Name));
                               if (removed > 0) {
                                 excluded += removed;
                                 // When the rewrite fails, the message has already been printed
                                 // and this file's sources are dropped, but the walk goes on.
                                 if (!rewritePrunedSnapshotJSON(say, path, *details)) return {};
                               }
                             }
                             // The sources come from the pruned document, so removed archived
                             // entries are never fetched.
                             return add(packageSources(details->Doc), path);
                           }));
  if (excluded > 0)
    say(fmt::format("Excluded {} archived package versions outside the --since window.", excluded));
  return std::pair{inByteOrder(shas), size};
}

core::Result<std::vector<Artifact>> snapshotDetailsArtifacts(
    const std::vector<rsftypes::FullPackageRecordWithRepo>& records, const std::string& data_dir,
    const std::string& data_url, std::optional<std::int64_t> starting, std::optional<std::int64_t> ending,
    std::string_view source) {
  // Every record gets the same directory and URL.
  return snapshotDetailsArtifacts(
      records, [&](const rsftypes::FullPackageRecordWithRepo&) -> core::Result<DetailsLocation> {
        return DetailsLocation{.Dir = data_dir, .URL = data_url};
      },
      starting, ending, source);
}

core::Result<std::vector<Artifact>> snapshotDetailsArtifacts(
    const std::vector<rsftypes::FullPackageRecordWithRepo>& records, const DetailsLocator& locate,
    std::optional<std::int64_t> starting, std::optional<std::int64_t> ending, std::string_view source) {
  std::map<std::string, int> names_by_folded_case;
  // Counted over all records before any item is built, so both members of a pair that differ only
  // in case, like "Foo" and "foo", are seen as colliding.
  for (const auto& record : records) ++names_by_folded_case[absl::AsciiStrToLower(record.Name)];

  std::vector<Artifact> items;
  std::size_t snapshots = 0;
  for (const auto& record : records) snapshots += record.Snapshots.size();
  // The number reserved counts every snapshot; skipped dates only leave spare capacity.
  items.reserve(snapshots);
  for (const auto& record : records) {
    CORE_TRY(checkServerName(record.Name, source));
    const bool collides = names_by_folded_case[absl::AsciiStrToLower(record.Name)] > 1;
    CORE_ASSIGN_OR_RETURN(const DetailsLocation location, locate(record));
    for (const rsftypes::FullManifestSnapshot& snapshot : record.Snapshots) {
      CORE_TRY(checkServerName(snapshot.Snapshot, source));
      // A key that is not a date is never skipped, whatever the bounds.
      if (const auto date = snapshotDate(snapshot.Snapshot);
          date && outsideSnapshotDates(*date, starting, ending)) {
        continue;
      }
      // The published name is always used for the URL, escaped as one path segment. Only the local
      // FileName gains the hex of the name bytes, for example "Foo" gives
      // "Foo_20240101_466f6f.json".
      const std::string published = fmt::format("{}_{}.json", record.Name, snapshot.Snapshot);
      items.push_back({
          .Name = record.Name,
          .FileName = collides ? fmt::format("{}_{}_{}.json", record.Name, snapshot.Snapshot,
                                             absl::BytesToHexString(record.Name))
                               : published,
          .Dir = location.Dir,
          .URL = fmt::format("{}/{}", location.URL, util::EscapePathSegment(published)),
      });
    }
  }
  return items;
}

bool onlyMissingFiles(const core::Error& failure) {
  // A joined error is true only if every member is true, recursing through nested joins; a
  // non-joined error is tested with core::is against the not-found error.
  if (!failure.joined().empty()) {
    for (const core::Error& member : failure.joined()) {
      if (!onlyMissingFiles(member)) return false;
    }
    return true;
  }
  return core::is(failure, getter::ErrNotFound());
}

bool onlyMissingFiles(const core::Status& failure) {
  // An ok status counts as true.
  return failure || onlyMissingFiles(failure.error());
}

}  // namespace cmd
