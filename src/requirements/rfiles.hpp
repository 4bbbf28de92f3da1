#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "requirements/requirements.hpp"

// R requirements files that pull in other files: "-r <path>" includes, the
// "--for-bioconductor <version> <path>" lines of a CRAN file and the
// "--for-cran <path>" lines of a Bioconductor file. Relative paths, in included
// files too, are taken relative to the directory of the file first given.
namespace requirements {

// The kind of file being assembled; it decides which cross-repository line it
// may hold.
enum class FileType { kCRAN, kBioconductor };

// "cran" or "bioconductor".
std::string_view String(FileType type);

// "cannot use the same requirements file multiple times": a file read twice
// within one expansion (an include cycle).
const core::Error& ErrFileUsedTwice();

// The file and line an assembled line comes from.
struct LineOrigin {
  std::string file;      // as messages show it
  std::size_t line = 0;  // from 1

  // "<file>:<line>".
  std::string String() const;
};

// An assembled text with the origin of each of its lines, in order.
struct AssembledText {
  std::string text;
  std::vector<LineOrigin> origins;
};

// The file as one text, every line ending with "\n": each --for-bioconductor
// (type kCRAN) or --for-cran (type kBioconductor) line becomes a comment followed
// by the lines of the file it names, those of a --for-bioconductor file tagged
// `; bioc_version == "<version>"`; "-r" lines are expanded only with
// `expand_includes`. An empty path gives an empty text. A failure about a line
// of a file names it as "<file>:<line>: ".
core::Result<AssembledText> assembleFile(std::string_view path, FileType type, bool expand_includes);

// The text of assembleFile alone.
core::Result<std::string> combineFile(std::string_view path, FileType type, bool expand_includes);

struct BioconductorFile {
  std::string own;   // its own lines, a comment in place of each --for-cran line
  std::string cran;  // the lines expanded from its --for-cran lines
  std::vector<LineOrigin> own_origins{};
  std::vector<LineOrigin> cran_origins{};
};

// A Bioconductor requirements file cut into its own lines and those of the CRAN
// files it names. An empty path gives two empty texts.
core::Result<BioconductorFile> SplitForCRAN(std::string_view path);

// Whether an assembled text came from a file with a --for-cran line.
bool HasForCRANDirective(std::string_view text);

// Whether the first white-space-separated field of the line is "--for-bioconductor".
bool IsForBioconductorLine(std::string_view line);
// Whether the first white-space-separated field of the line is "--for-cran".
bool IsForCRANLine(std::string_view line);

// The requirements tagged for each Bioconductor version, by version as written.
using BiocRoots = std::map<std::string, Requirements, std::less<>>;

// The versions of the map in byte order ("3.10" before "3.9").
std::vector<std::string> Versions(const BiocRoots& roots);

struct CuratedCRAN {
  Requirements rest{};     // the lines without a bioc_version clause
  BiocRoots bioc_roots{};  // the tagged lines, per version named by a "==" clause
};

// A curated CRAN text. With `honour_markers`, lines tagged with bioc_version
// clauses go to the versions those clauses hold for; all failures are reported
// together in one error, those of a tagged line after "<origin>: " when
// `origins` (one per line of the text) names it.
core::Result<CuratedCRAN> ParseCuratedCRAN(std::istream& in, bool honour_markers,
                                           std::span<const LineOrigin> origins = {});

}  // namespace requirements
