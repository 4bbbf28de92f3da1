/*
 * Generates a PyPI mirror and hands each file to a PutFile callback, which PublishPyPI points at a
 * Service. PyPISnapshotFile writes one RSF record per project, holding its releases and a
 * dependency blob, followed by a yank-history record. PyPICatalogue renders a project's JSON as
 * seen at one snapshot, and package files are served under keys embedding the SHA-256 of their
 * content. That content is either a line naming the file or, with payload_bytes set, a real wheel
 * or sdist around deterministic bytes. The same file therefore always yields the same bytes, which
 * keeps keys, digests and sizes consistent.
 */
#include "testsupport/fakesync/pypi_tree.hpp"

#include <cstdint>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/python_archives.hpp"
#include "pyresolver/pypirsf/file.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"
#include "repository-snapshot-format/writer.hpp"
#include "rsf/types/records.hpp"
#include "util/escape.hpp"

namespace fakesync {
namespace {

constexpr std::string_view kWheelSuffix = ".whl";
constexpr std::string_view kSdistSuffix = ".tar.gz";

// "py3-none-any" of "name-1.0-py3-none-any.whl".
std::string wheelTags(std::string_view filename) {
  std::string_view stem = filename.substr(0, filename.size() - kWheelSuffix.size());
  std::size_t dash = stem.size();
  // Steps back over the last three dashes, so "name-1.0-py3-none-any" stops at the dash before
  // py3. With fewer dashes rfind gives npos, which wraps to 0 after + 1 and keeps the whole stem.
  for (int parts = 0; parts < 3 && dash != std::string_view::npos; ++parts) {
    dash = stem.rfind('-', dash - 1);
  }
  return std::string(stem.substr(dash + 1));
}

// `size` bytes that look random, the same for the same file name.
std::string payload(std::string_view filename, std::size_t size) {
  std::uint64_t state = 0xcbf29ce484222325;  // FNV-1a of the name seeds splitmix64
  for (const char c : filename) {
    state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  }
  std::string out(size, '\0');
  // Each splitmix64 step yields 8 bytes, least significant first; for 10 bytes, the first step
  // fills 8 and only the low 2 bytes of the next are used.
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    z ^= z >> 31;
    for (std::size_t b = 0; b < 8 && i + b < size; ++b) {
      out[i + b] = static_cast<char>(z >> (8 * b));
    }
  }
  return out;
}

// The release data of the project's dependency blob.
std::string dependencyBlob(const PyPIProject& project) {
  // Keyed by version string, so releases come out in string order. Two releases with one version
  // share an entry, where the later one's fields win and wheel tags accumulate.
  std::map<std::string, pyresolver::testing::Release> versions;
  for (const PyPIRelease& release : project.releases) {
    pyresolver::testing::Release& data = versions[release.version];
    data.requires_dist = release.requires_dist;
    data.requires_python = release.requires_python;
    data.yanked = release.yanked;
    data.tags_captured = true;
    for (const PyPIFile& file : PyPIFiles(project, release)) {
      if (file.filename.ends_with(kWheelSuffix)) {
        data.wheel_tags.push_back(wheelTags(file.filename));
      } else {
        data.has_sdist = true;
      }
    }
  }
  return pyresolver::testing::Blob(versions);
}

// The path the service sees for a URL path segment: its escapes undone once.
std::string unescaped(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Replaces each %XX with the byte its hex digits give, so %40 becomes @; other characters are
    // kept.
    if (segment[i] == '%' && i + 2 < segment.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(segment.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(segment[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<PyPIFile> PyPIFiles(const PyPIProject& project, const PyPIRelease& release) {
  if (!release.files.empty()) {
    return release.files;
  }
  // Without listed files a release gets an sdist and a pure-Python wheel: demo 1.0 gives
  // demo-1.0.tar.gz and demo-1.0-py3-none-any.whl.
  return {{fmt::format("{}-{}.tar.gz", project.name, release.version)},
          {fmt::format("{}-{}-py3-none-any.whl", project.name, release.version)}};
}

std::string PyPIFileContent(const PyPIFile& file) {
  const std::string_view name = file.filename;
  // A zero payload gives a one-line text file instead of an archive.
  if (file.payload_bytes == 0) {
    return fmt::format("package file {}\n", name);
  }
  const std::string data = payload(name, file.payload_bytes);
  if (name.ends_with(kWheelSuffix)) {
    // <name>-<version>-<python>-<abi>-<platform>.whl
    const std::string tags = wheelTags(name);
    // Strips the suffix, the tags and the dash before them, then splits name from version at the
    // first remaining dash: demo-1.0-cp310-abi3-win_amd64.whl gives demo and 1.0.
    const std::string_view stem = name.substr(0, name.size() - kWheelSuffix.size() - tags.size() - 1);
    const std::size_t dash = stem.find('-');
    return internal::Wheel(stem.substr(0, dash), stem.substr(dash + 1), tags, data);
  }
  if (!name.ends_with(kSdistSuffix)) {
    throw std::invalid_argument("an archive must be a wheel or a .tar.gz: " + file.filename);
  }
  const std::string_view stem = name.substr(0, name.size() - kSdistSuffix.size());
  // The last dash splits an sdist name, so my-pkg-1.0.tar.gz gives my-pkg and 1.0.
  const std::size_t dash = stem.rfind('-');
  return internal::Sdist(stem.substr(0, dash), stem.substr(dash + 1), data);
}

std::string PyPIFileKey(const PyPIFile& file) {
  // The key is filename@sha256 of the content, path-escaped and then escaped for S3. The content
  // is rebuilt here, so the key matches the bytes WritePyPITree serves.
  return util::S3KeyEscape(
      util::RFC3986PathEscape(fmt::format("{}@{}", file.filename, Sha256Hex(PyPIFileContent(file)))));
}

// Overloads for a file given only by name, with its other fields at their defaults.
std::string PyPIFileContent(std::string_view filename) { return PyPIFileContent(PyPIFile{std::string(filename)}); }

std::string PyPIFileKey(std::string_view filename) { return PyPIFileKey(PyPIFile{std::string(filename)}); }

std::string PyPICataloguePath(std::string_view name, std::string_view snapshot) {
  return fmt::format("pypi/index_json_v2/{}/{}.json", name, snapshot);
}

std::string PyPICatalogue(const PyPIProject& project, std::string_view snapshot) {
  nlohmann::json releases = nlohmann::json::object();
  nlohmann::json order = nlohmann::json::array();
  std::string newest;
  for (const PyPIRelease& release : project.releases) {
    // Releases newer than the snapshot are left out; the comparison is on strings, so snapshot ids
    // must sort in time order.
    if (release.snapshot > snapshot) {
      continue;
    }
    nlohmann::json files = nlohmann::json::array();
    for (const PyPIFile& file : PyPIFiles(project, release)) {
      const std::string content = PyPIFileContent(file);
      nlohmann::json entry = {
          {"filename", file.filename},
          {"packagetype", file.filename.ends_with(kWheelSuffix) ? "bdist_wheel" : "sdist"},
          {"size", content.size()},
          {"requires_python", release.requires_python},
          {"upload_time_iso_8601", "2024-01-02T03:04:05.000000Z"},
          {"url", "https://files.example/" + file.filename},
          {"yanked", release.yanked},
          {"digests", nlohmann::json::object()}};
      // A sha256 digest is listed only for files marked with digest, which are the same files
      // WritePyPITree serves.
      if (file.digest) {
        entry["digests"]["sha256"] = Sha256Hex(content);
      }
      files.push_back(std::move(entry));
    }
    releases[release.version] = std::move(files);
    // Prepended, so releases_order runs opposite to project.releases, and newest ends as the last
    // release included.
    order.insert(order.begin(), release.version);
    newest = release.version;
  }
  const nlohmann::json catalogue = {
      {"info", {{"name", project.name}, {"version", newest}, {"upload_time_iso_8601", "2024-01-02T03:04:05Z"}}},
      {"releases", std::move(releases)},
      {"releases_order", std::move(order)},
      {"last_serial", 7}};
  return catalogue.dump();
}

std::string PyPISnapshotFile(const std::vector<PyPIProject>& projects) {
  rsfformat::StringSink sink;
  rsfformat::Writer<rsftypes::FullPackageRecordPyPI> writer(sink, 1);
  bool first = true;
  const auto write = [&](rsftypes::FullPackageRecordPyPI record) {
    // Only the first record written carries the shared Depsdict and Tagsdict; later records leave
    // them unset.
    if (first) {
      record.Depsdict = pyresolver::testing::DepsDict({}, "");
      record.Tagsdict = std::string("\x01\x01", 2);
      first = false;
    }
    if (!writer.WriteObject(record)) {
      throw std::runtime_error("cannot encode the PyPI snapshot file");
    }
  };
  for (const PyPIProject& project : projects) {
    rsftypes::FullPackageRecordPyPI record;
    record.CanonicalName = project.name;
    record.ProjectName = project.name;
    for (const PyPIRelease& release : project.releases) {
      rsftypes::FullManifestSnapshotPyPI element;
      element.Snapshot = release.snapshot;
      element.Version = release.version;
      element.ReleaseDate = "\xff\xff";
      element.Summary = "summary of " + project.name;
      record.Snapshots.push_back(std::move(element));
    }
    record.Deps = dependencyBlob(project);
    write(std::move(record));
  }
  // After every project comes one record under the yank-history name, whose Deps holds fixed
  // bytes.
  rsftypes::FullPackageRecordPyPI yanks;
  yanks.CanonicalName = pyresolver::pypirsf::kYankHistoryRecord;
  yanks.Deps = std::string("\x02\x01\x01\x00", 4);
  write(std::move(yanks));
  return sink.bytes();
}

void WritePyPITree(std::string_view major, const std::vector<std::string>& checkpoints,
                   const std::vector<PyPIProject>& projects, const PutFile& put) {
  put("pypi/manifest/v2/version.txt", fmt::format("{}\n", major));
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& id : checkpoints) {
    list.push_back({{"id", id},
                    {"published", "2024-06-01T00:00:00Z"},
                    {"size", 1},
                    {"from", "2024-01-01T00:00:00Z"},
                    {"to", "2024-06-01T00:00:00Z"}});
  }
  const std::string root = fmt::format("pypi/manifest/v2/{}", major);
  put(root + "/checkpoints.json", nlohmann::json({{"version", 1}, {"checkpoints", list}}).dump());
  const std::string rsf = PyPISnapshotFile(projects);
  // Only the last checkpoint id gets a snapshot file and sidecar, so checkpoints must not be
  // empty; every id is still listed in checkpoints.json.
  const std::string rsf_path = fmt::format("{}/rsf/{}.rsf", root, checkpoints.back());
  put(rsf_path, rsf);
  put(rsf_path + ".sha256.txt", Sha256Hex(rsf));
  for (const PyPIProject& project : projects) {
    for (const PyPIRelease& release : project.releases) {
      // One catalogue per release snapshot; releases that share a snapshot write the same path
      // with the same content.
      put(PyPICataloguePath(project.name, release.snapshot), PyPICatalogue(project, release.snapshot));
      for (const PyPIFile& file : PyPIFiles(project, release)) {
        if (file.digest) {
          // Served under the key with its escapes undone once, which is the path the service sees
          // when a client requests the escaped key.
          put("pypi/packages/" + unescaped(PyPIFileKey(file)), PyPIFileContent(file));
        }
      }
    }
  }
}

void PublishPyPI(const Service& service, std::string_view major, const std::vector<std::string>& checkpoints,
                 const std::vector<PyPIProject>& projects) {
  WritePyPITree(major, checkpoints, projects,
                [&](std::string_view path, std::string_view content) { service.Put(path, content); });
}

}  // namespace fakesync
