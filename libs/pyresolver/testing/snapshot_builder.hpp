#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/error.hpp"
#include "repository-snapshot-format/kind.hpp"

// Test support: PyPI snapshot files with dependency data, encoded from the byte
// layout independently of the reader.
namespace pyresolver::testing {

// Raw bytes in the blobs' primitive encodings.
class Bytes {
 public:
  Bytes& Byte(std::uint8_t b) {
    out_.push_back(static_cast<char>(b));
    return *this;
  }
  Bytes& Uvarint(std::uint64_t v);
  Bytes& Str(std::string_view s) {
    Uvarint(s.size());
    return Raw(s);
  }
  Bytes& Raw(std::string_view s) {
    out_.append(s);
    return *this;
  }
  const std::string& str() const { return out_; }
  operator std::string() const { return out_; }       // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return out_; }  // NOLINT(google-explicit-constructor)

 private:
  std::string out_;
};

// One version's data, encoded as a pool set of its own with literal
// requirements (id 0) and literal wheel tags.
struct Release {
  std::vector<std::string> requires_dist{};
  std::string requires_python{};
  std::vector<std::string> extras{};
  bool tags_captured = false;
  std::vector<std::string> wheel_tags{};
  bool has_sdist = false;
  bool yanked = false;
};

// The body of a project's blob (format byte not included): versions in key order.
std::string Body(const std::map<std::string, Release>& versions);
// A project's whole `deps` blob: the format byte, then the body.
std::string Blob(const std::map<std::string, Release>& versions);

// A Zstandard dictionary in the standard format (its ID chosen at random),
// trained on `samples`; empty when training fails.
std::string TrainDictionary(const std::vector<std::string>& samples);
// One Zstandard frame of `data`, compressed against `dictionary` (none when empty).
std::string Compress(std::string_view data, std::string_view dictionary);

// A `depsdict` field: format 1, the names, the dictionary.
std::string DepsDict(const std::vector<std::string>& names, std::string_view zdict);

// A record of the files written here: the PyPI record's name and the three
// dependency fields, in the PyPI layout's order.
struct Record {
  std::string cname;
  std::string deps;
  std::string depsdict;
  std::string tagsdict;

  static constexpr auto RsfFields() {
    return std::tuple{rsfformat::Field("cname", &Record::cname), rsfformat::Field("deps", &Record::deps),
                      rsfformat::Field("depsdict", &Record::depsdict),
                      rsfformat::Field("tagsdict", &Record::tagsdict)};
  }
};

// name -> version text -> release.
using Projects = std::map<std::string, std::map<std::string, Release>>;

struct WorldOptions {
  bool tags_complete = false;
  bool yanks_captured = false;
};

// One record per project, the first carrying the dictionaries, and with yanks
// captured an empty yank history.
std::vector<Record> ProjectRecords(const Projects& projects, WorldOptions options = {});

// Writes a version-2 snapshot file of the records, in order.
core::Status WriteSnapshot(const std::filesystem::path& path, const std::vector<Record>& records);

// Writes the projects as a snapshot file with complete wheel-tag data and captured yanks.
core::Status WriteCompleteSnapshot(const std::filesystem::path& path, const Projects& projects);

}  // namespace pyresolver::testing
