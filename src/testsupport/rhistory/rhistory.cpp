/*
 * Generates a repeatable synthetic package history: a seeded Mersenne Twister drives every choice,
 * history lays out one package's versions as consecutive spans of days, and Generate turns each
 * span into a snapshot element of the record and, unless removed, a line of the table. Because
 * every package draws from the one engine in turn, changing the number or order of draws for one
 * package changes all later ones. RunRscript runs R code such as kRTableReader against that table.
 */
#include "testsupport/rhistory/rhistory.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "repository-snapshot-format/writer.hpp"
#include "rsf/types/records.hpp"

namespace rhistory {

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t Next() { return engine_(); }
  double Unit() { return std::uniform_real_distribution<double>()(engine_); }
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
  }

 private:
  std::mt19937_64 engine_;
};

// One version of a package: from snapshot `from` until `to` (exclusive), or removed.
struct Version {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string version = {};
  std::string depends = {};
  std::string imports = {};
  std::string linking_to = {};
  bool removed = false;
};

// A dependency list of lower-numbered packages, the low numbers (the old,
// popular packages) far more often.
std::string pick(Random& random, std::int64_t index, std::int64_t count, bool with_constraint) {
  std::string list;
  // Package 0 has no lower-numbered package, so its lists stay empty.
  for (std::int64_t i = 0; i < count && index > 0; ++i) {
    // Cubing a uniform number skews picks toward package 0 and keeps them below index: with index
    // 1000 and a draw of 0.5 the dependency is package 125.
    const auto dep = static_cast<std::int64_t>(static_cast<double>(index) * std::pow(random.Unit(), 3.0));
    if (!list.empty()) list += ", ";
    list += PackageName(dep);
    // The constraint draw happens only when constraints are asked for, so with_constraint also
    // shifts what later draws produce.
    if (with_constraint && random.Unit() < 0.3) list += fmt::format(" (>= {}.0)", random.Between(0, 3));
  }
  return list;
}

std::vector<Version> history(Random& random, std::int64_t index, std::int64_t packages,
                             std::int64_t snapshots) {
  // Old packages joined early; every package joined by the last tenth of the range.
  const std::int64_t joined = static_cast<std::int64_t>(
      static_cast<double>(index) / static_cast<double>(packages) * 0.9 * static_cast<double>(snapshots));
  std::vector<Version> versions;
  std::int64_t at = joined;
  int number = 0;
  // Imports are drawn once and carried into each version, redrawn with a 30% chance per version;
  // LinkingTo is drawn once, only from the first 40 packages.
  std::string imports = pick(random, index, random.Between(0, 8), true);
  std::string linking_to =
      random.Unit() < 0.2 ? pick(random, std::min<std::int64_t>(index, 40), 2, false) : "";
  while (at < snapshots) {
    const std::int64_t life = random.Between(20, 250);
    // The version string encodes the version count and the package: the 13th version (number 12)
    // of package 9 is 1.2.2.
    Version version{.from = at,
                    .to = std::min(at + life, snapshots),
                    .version = fmt::format("{}.{}.{}", number / 10, number % 10, index % 7)};
    ++number;
    if (random.Unit() < 0.3) imports = pick(random, index, random.Between(0, 8), true);
    version.depends = fmt::format("R (>= 3.{}.0){}", random.Between(0, 6),
                                  random.Unit() < 0.2 ? ", " + pick(random, index, 1, false) : "");
    version.imports = imports;
    version.linking_to = linking_to;
    // A package's first version is never removed; later ones are, with a 4% chance.
    version.removed = !versions.empty() && random.Unit() < 0.04;
    versions.push_back(std::move(version));
    at += life;
  }
  return versions;
}

// NeedsCompilation is yes exactly when LinkingTo is non-empty.
std::string fieldSet(const Version& version) {
  return fmt::format(
      "Title: A package\nDepends: {}\nImports: {}\nLinkingTo: {}\nLicense: GPL (>= 2)\n"
      "NeedsCompilation: {}\n",
      version.depends, version.imports, version.linking_to, version.linking_to.empty() ? "no" : "yes");
}

}  // namespace

std::string SnapshotKey(std::int64_t snapshot) {
  // Day 59 is 2021-03-01, giving 20210301.
  const std::chrono::year_month_day date(std::chrono::sys_days(std::chrono::year(2021) / 1 / 1) +
                                         std::chrono::days(snapshot));
  return fmt::format("{:04}{:02}{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::string PackageName(std::int64_t index) {
  return fmt::format("pkg{:05}", index);
}

core::Status Generate(const Options& options, const std::filesystem::path& rsf_path,
                      const std::filesystem::path& table_path) {
  Random random(options.seed);
  CORE_ASSIGN_OR_RETURN(auto sink, rsfformat::FileSink::Create(rsf_path));
  rsfformat::Writer<rsftypes::FullPackageRecord> writer(sink, 1);
  std::ofstream table(table_path);
  table << "name\tfrom\tto\tDepends\tImports\tLinkingTo\n";
  for (std::int64_t index = 0; index < options.packages; ++index) {
    rsftypes::FullPackageRecord record;
    record.Name = PackageName(index);
    std::vector<rsftypes::CheckpointPackageArchived> archived;
    for (const Version& version : history(random, index, options.packages, options.snapshots)) {
      rsftypes::FullManifestSnapshot element;
      element.Snapshot = SnapshotKey(version.from);
      element.Deleted = version.removed;
      // A removed version gets a deleted element with no files, no table line and no entry in the
      // archived list.
      if (!version.removed) {
        // Each element lists as archived every earlier version that was not removed.
        element.Archived = archived;
        const int builds = random.Unit() < 0.3 ? 2 : 1;
        for (int b = 0; b < builds; ++b) {
          rsftypes::CheckpointPackageSnippet file;
          file.Summary = "A package";
          file.Version = version.version;
          // Sixty-four hex digits made from one 64-bit draw, zero-padded on the left.
          file.Sha256SumOriginal = fmt::format("{:064x}", random.Next());
          file.Sha256SumRewritten = file.Sha256SumOriginal;
          // The first build is the source under src/, the second a binary under bin/ needing R
          // 4.2.0.
          file.RDep = b == 0 ? "" : "R (>= 4.2.0)";
          file.Path = fmt::format("{}/{}_{}.tar.gz", b == 0 ? "src" : "bin", record.Name, version.version);
          file.FieldSetHash = std::string(32, '0');
          file.FieldSetData = fieldSet(version);
          element.Files.push_back(std::move(file));
        }
        table << fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", record.Name, version.from, version.to,
                             version.depends, version.imports, version.linking_to);
        archived.push_back({version.version, 100000, 1600000000});
      }
      record.Snapshots.push_back(std::move(element));
    }
    // history runs oldest first; the record is written newest first.
    std::ranges::reverse(record.Snapshots);
    CORE_TRY(writer.WriteObject(record));
  }
  CORE_TRY(sink.Close());
  // The flush surfaces any earlier write error on the stream.
  if (!table.flush()) return core::fail("could not write {}", table_path.string());
  return {};
}

// Every column is read as text with no NA strings, so empty dependency fields stay empty strings;
// rows_at keeps the rows with from <= s < to.
const std::string_view kRTableReader = R"(
versions <- read.delim(commandArgs(trailingOnly = TRUE)[1], colClasses = "character", na.strings = character())
from <- as.integer(versions$from)
to <- as.integer(versions$to)
db <- cbind(Package = versions$name, Depends = versions$Depends, Imports = versions$Imports,
            LinkingTo = versions$LinkingTo)
rows_at <- function(s) {
  rows <- db[from <= s & s < to, , drop = FALSE]
  rownames(rows) <- rows[, "Package"]
  rows
}
)";

std::optional<std::string> RunRscript(const std::string& script, const std::vector<std::string>& arguments) {
  static std::atomic<int> counter = 0;
  // Probes for Rscript first, so a machine without R gets nullopt instead of a failing command.
  if (std::system("Rscript --version > /dev/null 2>&1") != 0) return std::nullopt;
  const auto script_path =
      std::filesystem::temp_directory_path() / fmt::format("rhistory-{}-{}.R", ::getpid(), counter++);
  std::ofstream(script_path) << script;
  std::string command = "Rscript --vanilla '" + script_path.string() + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  std::string output;
  std::FILE* r = ::popen(command.c_str(), "r");
  if (r != nullptr) {
    char buffer[4096];
    // Collects standard output until end of file.
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, r)) > 0;) output.append(buffer, read);
  }
  // pclose gives the command's wait status, -1 if popen failed; the script is removed either way.
  const int status = r != nullptr ? ::pclose(r) : -1;
  std::filesystem::remove(script_path);
  if (status != 0) return std::nullopt;
  return output;
}

}  // namespace rhistory
