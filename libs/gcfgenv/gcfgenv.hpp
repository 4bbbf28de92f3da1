#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/error.hpp"
#include "gcfgenv/schema.hpp"

// Fills a record from an INI file in the git-config style, then lets environment
// variables named PREFIX_SECTION_KEY override single settings.
//
// The file: [Section] and [Section "subsection"] headers (the subsection name in
// double quotes, with \" and \\ escapes, kept as written); "key = value" lines;
// comments from ";" or "#" to the line end outside quotes; values trimmed, a run of
// white space inside counted blank by blank, double quotes grouping, the escapes
// \\ \" \n \t \b, and a backslash at the line end continuing the value on the next
// line; a key without "=" is the value true of a boolean. Section and key names
// match the record's field (or declared INI) names without regard to case, "-" in
// the file standing for "_". A list takes one value per line. A subsection the file
// creates starts as a copy of the section's template ("Default_" + section name,
// written [default-Section] in the file), or from zero values.
namespace gcfgenv {

// What a read did besides filling the record.
struct Report {
  std::vector<std::string> applied;       // the variables applied, sorted
  std::vector<std::string> unrecognised;  // prefixed variables of known sections that set nothing, sorted
  // One finding per piece of file content the record has no place for ("can't
  // store data at section ..."), joined; the environment was applied regardless.
  std::optional<core::Error> findings;
};

namespace detail {
core::Result<Report> readFile(const std::filesystem::path& file, std::string_view prefix,
                              const RecordDesc& desc, void* record);
core::Result<Report> readStream(std::istream& in, std::string_view prefix, const RecordDesc& desc,
                                void* record);
// Stops the program when the table does not describe the record's type.
void checkType(const RecordDesc& desc, const std::type_info& type);
}  // namespace detail

// Reads the file (after a UTF-8 byte-order mark, if any) into `record`, then
// applies the environment variables of `prefix` ("WENDRY" reads WENDRY_SERVER_DATADIR).
// Fails, with the record holding what was read so far, when the file cannot be
// opened or read, is malformed, holds a value its setting cannot take, or a
// variable does not parse ("environment variable NAME: ...").
template <class Record>
core::Result<Report> ReadFileWithEnvIntoReport(const std::filesystem::path& file, std::string_view prefix,
                                               const RecordDesc& desc, Record& record) {
  detail::checkType(desc, typeid(Record));
  return detail::readFile(file, prefix, desc, &record);
}

// The same from a stream, without byte-order-mark handling.
template <class Record>
core::Result<Report> ReadWithEnvIntoReport(std::istream& in, std::string_view prefix, const RecordDesc& desc,
                                           Record& record) {
  detail::checkType(desc, typeid(Record));
  return detail::readStream(in, prefix, desc, &record);
}

}  // namespace gcfgenv
