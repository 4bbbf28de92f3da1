/*
 * Builds Python package archives in memory. Wheel lays out a zip of stored entries holding the
 * .dist-info files and a payload file. Sdist produces a gzip-compressed ustar tar whose
 * pyproject.toml names an in-tree backend. The zip and tar writers emit each header field byte by
 * byte with putLE or at fixed offsets, using fixed dates, with crc supplying the zip checksums and
 * gzip compressing the whole tar in one deflate call; failures surface as exceptions.
 */
#include "internal/python_archives.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace fakesync::internal {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // path, content

// Appends the low `bytes` bytes of value, least significant first: putLE(out, 0x0102, 2) appends
// 0x02 then 0x01.
void putLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
}

std::uint32_t crc(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A zip archive of stored entries, all dated 2024-01-01.
std::string zip(const Entries& entries) {
  // MS-DOS date: years since 1980 from bit 9 up, month in bits 5–8 and day in bits 0–4, giving (44
  // << 9) | (1 << 5) | 1.
  constexpr std::uint32_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
  std::string archive;
  std::string directory;
  for (const auto& [path, content] : entries) {
    // The entry's local header starts here; its central directory entry records this offset so
    // readers can find it.
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const auto size = static_cast<std::uint32_t>(content.size());
    const std::uint32_t checksum = crc(content);
    // The fields from "version needed" to the name length, shared by both headers.
    std::string common;
    putLE(common, 20, 2);  // version needed: 2.0
    putLE(common, 0, 2);   // flags
    putLE(common, 0, 2);   // method: stored
    putLE(common, 0, 2);   // time
    putLE(common, kDosDate, 2);
    putLE(common, checksum, 4);
    // Compressed and uncompressed sizes are equal because the method is stored.
    putLE(common, size, 4);
    putLE(common, size, 4);
    putLE(common, static_cast<std::uint32_t>(path.size()), 2);
    putLE(common, 0, 2);  // extra field length
    putLE(archive, 0x04034b50, 4);
    archive += common;
    archive += path;
    archive += content;
    putLE(directory, 0x02014b50, 4);
    putLE(directory, 20, 2);  // made by: 2.0
    directory += common;
    putLE(directory, 0, 2);  // comment length
    putLE(directory, 0, 2);  // disk
    putLE(directory, 0, 2);  // internal attributes
    putLE(directory, 0, 4);  // external attributes
    putLE(directory, offset, 4);
    directory += path;
  }
  // The central directory follows the last entry's data, and the end record after it gives the
  // directory's size and offset.
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  putLE(archive, 0x06054b50, 4);
  // Disk numbers are zero, and the entry count appears twice, once for this disk and once in
  // total, before a zero comment length.
  putLE(archive, 0, 2);
  putLE(archive, 0, 2);
  putLE(archive, static_cast<std::uint32_t>(entries.size()), 2);
  putLE(archive, static_cast<std::uint32_t>(entries.size()), 2);
  putLE(archive, static_cast<std::uint32_t>(directory.size()), 4);
  putLE(archive, directory_offset, 4);
  putLE(archive, 0, 2);
  return archive;
}

// A ustar archive of regular files, mode 0644, dated 2024-01-01.
std::string tar(const Entries& entries) {
  constexpr std::size_t kBlock = 512;
  std::string archive;
  for (const auto& [path, content] : entries) {
    // The name field is 100 bytes, so a shorter name keeps at least one NUL of the zeroed header
    // after it.
    if (path.size() >= 100) {
      throw std::invalid_argument("tar entry name too long: " + path);
    }
    // Zero-filled, so text field() writes stays NUL-terminated and unwritten fields read as zero.
    std::array<char, kBlock> header{};
    const auto field = [&](std::size_t offset, std::string_view text) {
      std::memcpy(header.data() + offset, text.data(), text.size());
    };
    field(0, path);
    field(100, "0000644");
    field(108, "0000000");
    field(116, "0000000");
    // Size as 11 octal digits: a 10-byte file gives 00000000012.
    field(124, fmt::format("{:011o}", content.size()));
    field(136, fmt::format("{:011o}", 1704067200));
    // The checksum is summed with its own field filled with spaces, as ustar requires, and then
    // overwritten.
    field(148, "        ");
    header[156] = '0';
    field(257, std::string_view("ustar\0" "00", 8));
    unsigned sum = 0;
    for (const char c : header) {
      sum += static_cast<unsigned char>(c);
    }
    // Six octal digits, followed by a NUL at 154, while byte 155 keeps its placeholder space.
    field(148, fmt::format("{:06o}", sum));
    header[154] = '\0';
    archive.append(header.data(), header.size());
    archive += content;
    // Pads the data to a whole block: 10 bytes get 502 NULs, and the outer % keeps an exact 512
    // from gaining a full empty block.
    archive.append((kBlock - content.size() % kBlock) % kBlock, '\0');
  }
  // Two zero blocks mark the end of the archive.
  archive.append(2 * kBlock, '\0');
  return archive;
}

std::string gzip(std::string_view data) {
  z_stream stream{};
  // Level 1, and 15 + 16 window bits select a gzip wrapper instead of a zlib one.
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // deflateBound sized the buffer for the whole output, so this single Z_FINISH call must end the
  // stream. Any other status throws, after deflateEnd has released the stream.
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    throw std::runtime_error("deflate failed");
  }
  return out;
}

std::string metadata(std::string_view name, std::string_view version) {
  return fmt::format("Metadata-Version: 2.1\nName: {}\nVersion: {}\n", name, version);
}

// A fmt format string whose only braces are the two placeholders Sdist fills with name and
// version, so any brace added to the script must be doubled.
constexpr std::string_view kBackend = R"(import os
import shutil


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = "{}-{}.dist-info"
    os.mkdir(os.path.join(metadata_directory, info))
    shutil.copy("PKG-INFO", os.path.join(metadata_directory, info, "METADATA"))
    return info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    raise NotImplementedError("a sample source distribution builds nothing")
)";

// backend-path "." lets the frontend import sample_backend from the unpacked source tree.
constexpr std::string_view kPyproject = R"([build-system]
requires = []
build-backend = "sample_backend"
backend-path = ["."]
)";

}  // namespace

std::string Wheel(std::string_view name, std::string_view version, std::string_view tags, std::string_view payload) {
  const std::string info = fmt::format("{}-{}.dist-info", name, version);
  Entries entries = {
      {fmt::format("{}/data.bin", name), std::string(payload)},
      {info + "/METADATA", metadata(name, version)},
      {info + "/WHEEL", fmt::format("Wheel-Version: 1.0\nGenerator: sample\nRoot-Is-Purelib: false\nTag: {}\n", tags)},
  };
  // RECORD lists each entry with empty hash and size fields, then its own path, before it is added
  // itself.
  std::string record;
  for (const auto& [path, content] : entries) {
    record += path + ",,\n";
  }
  record += info + "/RECORD,,\n";
  entries.emplace_back(info + "/RECORD", std::move(record));
  return zip(entries);
}

std::string Sdist(std::string_view name, std::string_view version, std::string_view payload) {
  const std::string root = fmt::format("{}-{}/", name, version);
  return gzip(tar({
      {root + "PKG-INFO", metadata(name, version)},
      {root + "pyproject.toml", std::string(kPyproject)},
      {root + "sample_backend.py", fmt::format(fmt::runtime(kBackend), name, version)},
      {root + "data.bin", std::string(payload)},
  }));
}

}  // namespace fakesync::internal
