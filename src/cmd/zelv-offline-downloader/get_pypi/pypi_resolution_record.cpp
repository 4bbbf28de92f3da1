/*
 * Stores one get pypi resolution as a JSON record and reads it back. The key is a SHA-256 over
 * length-framed inputs, one of which is a program identity taken from stat on the running
 * executable. Encoding first checks that every text is UTF-8. Decoding streams the text through
 * RecordReader, which writes straight into the caller's pypiKeptResolution as values arrive.
 * RecordReader keeps a stack of frames for the containers it is in, plus the name of the member
 * whose value comes next; complete() then checks the result once parsing succeeds.
 */
#include "cmd/zelv-offline-downloader/get_pypi/pypi_resolution_record.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "core/file.hpp"
#include "core/utf8.hpp"
#include "jsonenc/jsonenc.hpp"
#include "util/hash.hpp"

namespace cmd {
namespace {

// Feeds length-framed texts to a hasher.
class Framed {
 public:
  // Writes the decimal length and a colon before the text. "ab" then "c" hashes as "2:ab1:c",
  // while "a" then "bc" hashes as "1:a2:bc", so no two splits of the same bytes collide.
  void add(std::string_view text) {
    hasher_.Update(fmt::format("{}:", text.size()));
    hasher_.Update(text);
  }

  // Each digest byte is printed as two lowercase hex digits with no separator, so SHA-256's 32
  // bytes give 64 characters.
  std::string hex() { return fmt::format("{:02x}", fmt::join(hasher_.Finish(), "")); }

 private:
  util::Sha256Hasher hasher_;
};

// True only when the path and every file's name and digest are valid UTF-8. A catalogue with no
// files needs only a valid path.
bool utf8Listing(const std::string& path, const pypiListedCatalogue& listed) {
  return core::valid_utf8(path) && std::ranges::all_of(listed.files, [](const pypiPackageFile& file) {
           return core::valid_utf8(file.filename) && core::valid_utf8(file.sha256);
         });
}

// Reads a record as the parser meets its values, straight into a
// pypiKeptResolution:
//   {"key": "...", "warnings": ["..."], "pins": {"<name>": "<specs>"},
//    "catalogues": {"<path>": {"sha256": "...", "files": [["<name>", "<sha256>", <size>], ...]}}}
// A record lists thousands of files, and building the whole document first
// cost more than the rest of the read. Unknown members are passed over; a
// member of the wrong type refuses the record.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Holds a reference, so a failed parse can leave `kept` partly filled; decodePyPIResolution
  // discards it in that case.
  explicit RecordReader(pypiKeptResolution& kept) : kept_(kept) {}

  // After a successful parse: whether the record had everything it must have.
  bool complete() const { return has_pins_ && !kept_.key.empty(); }

  // A null is accepted as the value of key, warnings or catalogues and ignored. As the value of
  // pins, or as a list element, it refuses the record. A null key leaves key empty, so complete()
  // fails.
  bool null() override { return scalar(nullptr, std::nullopt, true); }
  // Booleans are neither text nor integer, so they pass only where any value is passed over.
  bool boolean(bool /*value*/) override { return scalar(nullptr, std::nullopt, false); }
  bool number_integer(number_integer_t value) override { return scalar(nullptr, value, false); }
  // An unsigned value above INT64_MAX arrives as no integer, so as a file size it refuses the
  // record. For example, 9223372036854775808 is refused.
  bool number_unsigned(number_unsigned_t value) override {
    const bool fits = value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max());
    return scalar(nullptr, fits ? std::optional(static_cast<std::int64_t>(value)) : std::nullopt, false);
  }
  // A float never counts as an integer, so a size of 1.5 is refused.
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override {
    return scalar(nullptr, std::nullopt, false);
  }
  bool string(string_t& value) override { return scalar(&value, std::nullopt, false); }
  bool binary(binary_t& /*value*/) override { return false; }
  bool key(string_t& name) override;
  bool start_object(std::size_t /*elements*/) override;
  bool end_object() override;
  bool start_array(std::size_t /*elements*/) override;
  bool end_array() override;
  // Any syntax error stops the parse, and sax_parse then returns false.
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  // The container the parser is in; kTop outside the record.
  enum class Frame : std::uint8_t { kTop, kRecord, kWarnings, kPins, kCatalogues, kCatalogue, kFiles, kFile, kSkipped };
  // The member of the record or of a catalogue whose value comes next.
  enum class Member : std::uint8_t { kNone, kKey, kWarnings, kPins, kCatalogues, kSha256, kFiles, kOther };

  // The stack is empty before the record object opens and after it closes.
  Frame frame() const { return frames_.empty() ? Frame::kTop : frames_.back(); }
  // Clearing the member means each member name is used by exactly one value.
  Member takeMember() { return std::exchange(member_, Member::kNone); }
  // A value that is no container; `text` when it is a string, `integer` when
  // it is an integer that fits.
  bool scalar(string_t* text, std::optional<std::int64_t> integer, bool null);
  // A container opening as the value of a member that is passed over.
  bool skip(Member member) {
    // Only members the reader does not know may hold containers it skips. A known member holding
    // the wrong kind of container, such as "catalogues":[], refuses the record.
    if (member != Member::kOther) return false;
    // Every container inside a skipped one pushes another kSkipped, and each close pops one, so
    // the reader leaves the skipped value at the right depth.
    frames_.push_back(Frame::kSkipped);
    return true;
  }

  pypiKeptResolution& kept_;
  std::vector<Frame> frames_;
  // Set when the pins object opens, so an empty "pins":{} is enough for complete().
  bool has_pins_ = false;
  Member member_ = Member::kNone;
  std::string pin_;   // the pin whose specs come next
  std::string path_;  // the catalogue being read
  // The catalogue being built. It is reset when its object opens and moved into kept_ when that
  // object closes.
  pypiListedCatalogue catalogue_;
  pypiPackageFile file_;
  // How many values the current file array has given so far. A file is only accepted with exactly
  // three.
  int file_fields_ = 0;
};

// In the record and in a catalogue, the name selects the member whose value comes next. In pins
// and catalogues, the name itself becomes the map key. Names inside skipped values are ignored.
bool RecordReader::key(string_t& name) {
  switch (frame()) {
    case Frame::kRecord:
      member_ = name == "key"          ? Member::kKey
                : name == "warnings"   ? Member::kWarnings
                : name == "pins"       ? Member::kPins
                : name == "catalogues" ? Member::kCatalogues
                                       : Member::kOther;
      return true;
    case Frame::kCatalogue:
      member_ = name == "sha256" ? Member::kSha256 : name == "files" ? Member::kFiles : Member::kOther;
      return true;
    case Frame::kPins:
      // The same name becomes both the map key and Requirement::Name.
      pin_ = std::move(name);
      return true;
    case Frame::kCatalogues:
      path_ = std::move(name);
      return true;
    default:
      return true;
  }
}

// Where a plain value lands depends only on the innermost frame and, in the record or a catalogue,
// on the pending member.
bool RecordReader::scalar(string_t* text, std::optional<std::int64_t> integer, bool null) {
  switch (frame()) {
    case Frame::kSkipped:
      return true;
    case Frame::kRecord: {
      const Member member = takeMember();
      // Unknown members are passed over, as is a null for any known member except pins.
      if (member == Member::kOther || (null && member != Member::kPins)) return true;
      // The only plain value the record itself takes is a string for "key". A number or string
      // given for warnings, pins or catalogues refuses the record.
      if (member != Member::kKey || text == nullptr) return false;
      kept_.key = std::move(*text);
      return true;
    }
    case Frame::kCatalogue: {
      const Member member = takeMember();
      // A null sha256 or files member is ignored. A catalogue left without a sha256 is refused
      // later, in end_object.
      if (member == Member::kOther || null) return true;
      if (member != Member::kSha256 || text == nullptr) return false;
      catalogue_.sha256 = std::move(*text);
      return true;
    }
    case Frame::kWarnings:
      // Warnings must be strings, so [1] is refused.
      if (text == nullptr) return false;
      kept_.warnings.push_back(std::move(*text));
      return true;
    case Frame::kPins:
      if (text == nullptr) return false;
      // A repeated pin name keeps its last specs.
      kept_.pins.insert_or_assign(pin_, requirements::Requirement{.Name = pin_, .Specs = std::move(*text)});
      return true;
    case Frame::kFile:
      // The post-increment lets end_array see 3 after a full triple. A fourth value hits the
      // default case and is refused, as in [n,s,1,2].
      switch (file_fields_++) {
        case 0:
          if (text == nullptr) return false;
          file_.filename = std::move(*text);
          return true;
        case 1:
          if (text == nullptr) return false;
          file_.sha256 = std::move(*text);
          return true;
        case 2:
          // The size must be an integer that fits in int64. Negative values such as -1 pass.
          if (!integer) return false;
          file_.size = *integer;
          return true;
        default:
          return false;
      }
    default:
      // Reached for a bare value at the top level, a non-object entry in catalogues, or a
      // non-array entry in files.
      return false;
  }
}

bool RecordReader::start_object(std::size_t /*elements*/) {
  switch (frame()) {
    // Only an object may open the document, so "[]" is refused.
    case Frame::kTop:
      frames_.push_back(Frame::kRecord);
      return true;
    case Frame::kSkipped:
      frames_.push_back(Frame::kSkipped);
      return true;
    case Frame::kRecord:
      switch (const Member member = takeMember()) {
        case Member::kPins:
          has_pins_ = true;
          frames_.push_back(Frame::kPins);
          return true;
        case Member::kCatalogues:
          frames_.push_back(Frame::kCatalogues);
          return true;
        default:
          return skip(member);
      }
    case Frame::kCatalogues:
      // Starts from empty, because the previous catalogue was moved out in end_object.
      catalogue_ = {};
      frames_.push_back(Frame::kCatalogue);
      return true;
    case Frame::kCatalogue:
      return skip(takeMember());
    default:
      // Objects inside warnings, pins, files or a file triple refuse the record.
      return false;
  }
}

bool RecordReader::end_object() {
  if (frame() == Frame::kCatalogue) {
    // A catalogue needs a non-empty sha256, so {"a":{}} is refused.
    if (catalogue_.sha256.empty()) return false;
    // std::map::emplace does not overwrite, so a repeated path keeps its first catalogue.
    kept_.catalogues.emplace(std::move(path_), std::move(catalogue_));
  }
  // Pops every frame, including kRecord and kSkipped. After the record closes, the stack is empty
  // again.
  frames_.pop_back();
  return true;
}

bool RecordReader::start_array(std::size_t /*elements*/) {
  switch (frame()) {
    case Frame::kSkipped:
      frames_.push_back(Frame::kSkipped);
      return true;
    case Frame::kRecord:
      // In the record, only warnings may be an array; other known members refuse, and unknown ones
      // are skipped.
      if (const Member member = takeMember(); member != Member::kWarnings) return skip(member);
      frames_.push_back(Frame::kWarnings);
      return true;
    case Frame::kCatalogue:
      if (const Member member = takeMember(); member != Member::kFiles) return skip(member);
      frames_.push_back(Frame::kFiles);
      return true;
    case Frame::kFiles:
      // Each inner array of files is one triple, counted from zero.
      file_ = {};
      file_fields_ = 0;
      frames_.push_back(Frame::kFile);
      return true;
    default:
      // Arrays at the top level, in pins, in warnings or inside a triple refuse the record.
      return false;
  }
}

bool RecordReader::end_array() {
  if (frame() == Frame::kFile) {
    // A short triple such as [n,s] is refused here. A long one is already refused in scalar.
    if (file_fields_ != 3) return false;
    catalogue_.files.push_back(std::move(file_));
  }
  frames_.pop_back();
  return true;
}

}  // namespace

// A fixed domain text comes first. Each list is preceded by its element count, so {"3.1","2"}
// (count 2) and {"3.12"} (count 1) hash differently.
std::string pypiResolutionKey(const pypiResolutionInputs& inputs) {
  Framed key;
  key.add("get pypi resolution");
  key.add(inputs.program);
  key.add(inputs.checkpoint_sha256);
  key.add(inputs.requirements);
  key.add(fmt::format("{}", inputs.matrix.size()));
  for (const auto& [axis, values] : inputs.matrix) {
    key.add(axis);
    key.add(fmt::format("{}", values.size()));
    for (const std::string& value : values) key.add(value);
  }
  key.add(fmt::format("{}", inputs.no_wheel_tags.size()));
  for (const std::string& name : inputs.no_wheel_tags) key.add(name);
  // The flag becomes either "allow-unresolved" or an empty text, which still adds the frame "0:".
  key.add(inputs.allow_unresolved ? "allow-unresolved" : "");
  return key.hex();
}

// Reads the running executable through /proc/self/exe and returns none when stat fails.
std::optional<std::string> pypiProgramIdentity() {
  struct stat executable {};
  if (::stat("/proc/self/exe", &executable) != 0) {
    return std::nullopt;
  }
  // Nanoseconds are zero-padded to nine digits, giving for example "v 1:2 3 4.000000005".
  return fmt::format("{} {}:{} {} {}.{:09}", buildinfo::kVersion, executable.st_dev, executable.st_ino,
                     executable.st_size, executable.st_mtim.tv_sec, executable.st_mtim.tv_nsec);
}

// Non-UTF-8 warnings or pins refuse the whole record. Catalogue texts are checked later, one
// catalogue at a time.
std::optional<std::string> encodePyPIResolution(const pypiKeptResolution& kept) {
  const bool utf8 = std::ranges::all_of(kept.warnings, core::valid_utf8) &&
                    std::ranges::all_of(kept.pins, [](const auto& pin) {
                      return core::valid_utf8(pin.first) && core::valid_utf8(pin.second.Specs);
                    });
  if (!utf8) {
    return std::nullopt;
  }
  jsonenc::Value record = jsonenc::Value::object();
  record["key"] = kept.key;
  record["warnings"] = kept.warnings;
  record["pins"] = jsonenc::object_from_map(
      kept.pins, [](const requirements::Requirement& pin) { return jsonenc::Value(pin.Specs); });
  jsonenc::Value catalogues = jsonenc::Value::object();
  for (const auto& [path, listed] : kept.catalogues) {
    if (!utf8Listing(path, listed)) {
      continue;
    }
    jsonenc::Value files = jsonenc::Value::array();
    for (const pypiPackageFile& file : listed.files) {
      // Each file is written as a three-element array [name, sha256, size], the shape RecordReader
      // expects in a triple.
      files.push_back({file.filename, file.sha256, file.size});
    }
    catalogues[path] = {{"sha256", listed.sha256}, {"files", std::move(files)}};
  }
  record["catalogues"] = std::move(catalogues);
  return jsonenc::encode(record);
}

std::optional<pypiKeptResolution> decodePyPIResolution(std::string_view record) {
  pypiKeptResolution kept;
  RecordReader reader(kept);
  // sax_parse is strict by default, so text after the record is a parse error. A parsed record
  // still fails without a key or a pins object.
  if (!nlohmann::json::sax_parse(record, &reader) || !reader.complete()) {
    return std::nullopt;
  }
  return kept;
}

std::optional<pypiKeptResolution> readPyPIResolution(const std::filesystem::path& path) {
  // A file that cannot be read within kMaxDocumentBytes gives none, just like one that does not
  // decode.
  auto content = core::read_file(path, kMaxDocumentBytes);
  return content ? decodePyPIResolution(*content) : std::nullopt;
}

}  // namespace cmd
