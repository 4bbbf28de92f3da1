/*
 * Assembles requirements files into one text with a file:line origin for each line, then splits
 * curated CRAN text by Bioconductor version. Assembly resolves every relative name against the
 * first file's directory. It reads each file at most once per expansion tree and replaces "-r"
 * includes and cross-repository lines by the named file's lines, each behind a commented copy of
 * the line it replaces. Each cross-repository line starts a fresh tree. SplitForCRAN keeps a
 * Bioconductor file's own lines apart from its --for-cran expansions. ParseCuratedCRAN groups
 * bioc_version-marked lines per version and parses the rest normally, gathering line failures into
 * one error.
 */
#include "requirements/rfiles.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/text.hpp"
#include "requirements/lines.hpp"
#include "requirements/markers/markers.hpp"
#include "requirements/text.hpp"
#include "util/paths.hpp"
#include "util/redact.hpp"

namespace requirements {
namespace {

constexpr std::string_view kForBioconductor = "--for-bioconductor";
constexpr std::string_view kForCRAN = "--for-cran";
// Written by expandCRANDirective and SplitForCRAN, and searched for by HasForCRANDirective, so all
// three depend on this exact text.
constexpr std::string_view kExpandedFromForCRAN = "# expanded from --for-cran ";
// The trailing blank is required, so "-r\tfile" or "-rfile" is not taken as an include.
constexpr std::string_view kInclude = "-r ";

// The resolved paths read within one expansion tree.
using Visited = std::set<std::string, std::less<>>;

// A whole-field comparison: a field that only starts with `word`, such as "--for-cran=x", does not
// match.
bool firstFieldIs(std::string_view line, std::string_view word) {
  const std::vector<std::string_view> words = fields(line);
  return !words.empty() && words.front() == word;
}

// Reads the file at `path`; failures name it as `shown`.
core::Status readFile(const std::string& path, std::string_view shown, LineHandler handle) {
  // The error code is ignored, so a path whose check fails is treated as no directory and the open
  // below reports it.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return core::fail("read {}: is a directory", shown);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return core::fail("open {}: {}", shown, std::strerror(errno));
  }
  return ReadLines(in, handle);
}

// The line without its comment, tagged with the Bioconductor version.
std::string markBiocLine(std::string_view raw, std::string_view version) {
  const std::string line = RemoveComments(raw);
  // A line that already has a marker gets the clause joined with " and ", and one without gets ";
  // ". For example, "pkg>=1 # c" with version 3.18 becomes "pkg>=1; bioc_version == " followed by
  // the quoted version.
  const std::string_view separator = line.find(';') == std::string::npos ? "; " : " and ";
  return fmt::format("{}{}{} == {}", line, separator, "bioc_version", core::quote(version));
}

// Appends one line of the assembled text.
void add(AssembledText& out, std::string_view line, const LineOrigin& origin) {
  // Text and origins stay in step: origins[i] belongs to text line i+1, which ParseCuratedCRAN
  // relies on.
  out.text += line;
  out.text += '\n';
  out.origins.push_back(origin);
}

// A line of a file with where it is.
using OriginLineHandler = absl::FunctionRef<core::Status(std::string_view line, const LineOrigin& origin)>;

// One assembly: the directory every relative path is taken from, and the type of
// the file given first.
class Assembly {
 public:
  Assembly(std::string base_dir, FileType type) : base_dir_(std::move(base_dir)), type_(type) {}

  // Reads `name` once per expansion tree: a name read before fails. A failure
  // about one of its lines names the file and the line.
  core::Status readLines(Visited& visited, std::string_view name, OriginLineHandler handle) const {
    // The resolved path is the key, so a file included twice, or an include loop, fails with
    // ErrFileUsedTwice instead of recursing.
    std::string path = resolve(name);
    if (!visited.insert(path).second) {
      return core::fail(ErrFileUsedTwice());
    }
    // A URL given as a path loses its "//" when cleaned: hide its credentials
    // before that.
    LineOrigin origin{.file = resolve(util::RedactURLCredentials(name))};
    // Tells a failure from the handler, already prefixed with file:line, from a read failure; of
    // the read failures only line-too-long lacks the file name.
    bool line_failed = false;
    auto read = readFile(path, origin.file, [&](std::string_view raw) -> core::Status {
      ++origin.line;
      if (auto handled = handle(raw, origin); !handled) {
        line_failed = true;
        // Each nesting level adds its own prefix, so an error in an included file reads "outer:3:
        // inner:5: ...". The wrap keeps the cause for core::is.
        return core::fail(core::wrapf(handled.error(), "{}: {}", origin.String(), handled.error()));
      }
      return {};
    });
    if (!read && !line_failed && core::is(read.error(), ErrLineTooLong())) {
      return core::fail(core::wrapf(read.error(), "{}: {}", origin.file, read.error()));
    }
    return read;
  }

  // The lines of the file given first or of one it includes, with its
  // cross-repository lines expanded.
  core::Status combine(Visited& visited, std::string_view name, bool expand_includes,
                       AssembledText& out) const {
    // Included files are read with this same handler, so their own cross-repository lines are
    // checked against the first file's type too.
    return readLines(visited, name, [&](std::string_view raw, const LineOrigin& at) -> core::Status {
      const std::string_view trimmed_line = core::trim_space(raw);
      // The include line stays as a comment above the included lines. When expand_includes is
      // false, the line is copied unchanged and left for the parser to skip.
      if (expand_includes && trimmed_line.starts_with(kInclude)) {
        add(out, fmt::format("# {}", raw), at);
        return combine(visited, trimmed_line.substr(kInclude.size()), expand_includes, out);
      }
      if (IsForBioconductorLine(raw)) {
        if (type_ != FileType::kCRAN) {
          return core::fail(util::RedactedErrorf(
              "{} is only valid in a curated CRAN requirements file, but {} is a {} file: {}",
              kForBioconductor, name, String(type_), core::quote(trimmed_line)));
        }
        return expandBiocDirective(raw, at, out);
      }
      if (IsForCRANLine(raw)) {
        if (type_ != FileType::kBioconductor) {
          return core::fail(util::RedactedErrorf(
              "{} is only valid in a curated Bioconductor requirements file, but {} is a {} file: {}",
              kForCRAN, name, String(type_), core::quote(trimmed_line)));
        }
        return expandCRANDirective(raw, at, out);
      }
      add(out, raw, at);
      return {};
    });
  }

  core::Status expandBiocDirective(std::string_view raw, const LineOrigin& at, AssembledText& out) const {
    const std::vector<std::string_view> words = fields(raw);
    // Exactly "--for-bioconductor <version> <path>"; extra words or a missing path fail with the
    // trimmed line quoted and redacted.
    if (words.size() != 3) {
      return core::fail(util::RedactedErrorf("invalid line {}: expected \"{} <version> <path>\"",
                                             core::quote(core::trim_space(raw)), kForBioconductor));
    }
    add(out, fmt::format("# {}", raw), at);
    // A fresh set, so a file named here may also be read elsewhere in the outer tree; only this
    // file's own includes share the set.
    Visited visited;
    return combineMarked(visited, words[2], words[1], out);
  }

  core::Status expandCRANDirective(std::string_view raw, const LineOrigin& at, AssembledText& out) const {
    const std::vector<std::string_view> words = fields(raw);
    if (words.size() != 2) {
      return core::fail(util::RedactedErrorf("invalid line {}: expected \"{} <path>\"",
                                             core::quote(core::trim_space(raw)), kForCRAN));
    }
    // Keeps the line's indentation in front of the marker comment; two fields guarantee a
    // non-blank character.
    const std::string_view indentation = raw.substr(0, raw.find_first_not_of(" \t"));
    add(out, fmt::format("{}{}{}", indentation, kExpandedFromForCRAN, words[1]), at);
    Visited visited;
    // An empty version leaves every line of the CRAN file untagged.
    return combineMarked(visited, words[1], "", out);
  }

  // The lines of a file named by a cross-repository line: its includes expanded,
  // its directives and options commented out, and, with a version, its
  // requirement lines tagged with it.
  core::Status combineMarked(Visited& visited, std::string_view name, std::string_view version,
                             AssembledText& out) const {
    // Includes are always expanded here, whatever expand_includes was for the first file.
    return readLines(visited, name, [&](std::string_view raw, const LineOrigin& at) -> core::Status {
      const std::string_view trimmed_line = core::trim_space(raw);
      if (trimmed_line.starts_with(kInclude)) {
        add(out, fmt::format("# {}", raw), at);
        return combineMarked(visited, trimmed_line.substr(kInclude.size()), version, out);
      }
      // Options and directives ("--...") are commented out. Blank lines, comments, single-dash
      // lines and, with no version, all other lines are copied unchanged; the remaining lines are
      // tagged with the version.
      if (trimmed_line.starts_with("--")) {
        add(out, fmt::format("# {}", raw), at);
      } else if (trimmed_line.empty() || trimmed_line.starts_with('#') || trimmed_line.starts_with('-') ||
                 version.empty()) {
        add(out, raw, at);
      } else {
        add(out, markBiocLine(raw, version), at);
      }
      return {};
    });
  }

 private:
  std::string resolve(std::string_view name) const {
    // Relative names are always joined to the first file's directory, even inside a file included
    // from a subdirectory.
    return std::filesystem::path(name).is_absolute() ? std::string(name) : util::JoinPath(base_dir_, name);
  }

  std::string base_dir_;
  FileType type_;
};

// The absolute, cleaned form of a path, split into its directory and last element.
struct Located {
  std::string dir;
  std::string name;
};

// The cleaned absolute path's directory becomes the base directory for every relative name of the
// assembly.
core::Result<Located> locate(std::string_view path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) {
    return core::fail("unable to make {} absolute: {}", core::quote(path), error.message());
  }
  const std::filesystem::path cleaned = util::CleanPath(absolute.string());
  return Located{cleaned.parent_path().string(), cleaned.filename().string()};
}

// A marked line waiting to be evaluated for each Bioconductor version.
struct MarkedLine {
  Requirement req;
  std::vector<markers::Clause> clauses;
  // Used to look up the line's origin when evaluating it fails later.
  std::size_t number = 0;  // of the line in the text, from 1
};

core::Result<Requirements> parseRest(const std::string& text) {
  std::istringstream in(text);
  return parse(in, parseLineCRAN, ValidExtras(), MergeRequirementsDefault);
}

}  // namespace

// Any type other than kCRAN is named "bioconductor".
std::string_view String(FileType type) {
  return type == FileType::kCRAN ? "cran" : "bioconductor";
}

const core::Error& ErrFileUsedTwice() {
  static const core::Error kErr("cannot use the same requirements file multiple times");
  return kErr;
}

bool IsForBioconductorLine(std::string_view line) {
  return firstFieldIs(line, kForBioconductor);
}

bool IsForCRANLine(std::string_view line) {
  return firstFieldIs(line, kForCRAN);
}

std::string LineOrigin::String() const {
  return fmt::format("{}:{}", file, line);
}

core::Result<AssembledText> assembleFile(std::string_view path, FileType type, bool expand_includes) {
  // An empty path gives an empty text, not an error.
  if (path.empty()) {
    return AssembledText{};
  }
  auto located = locate(path);
  if (!located) {
    return core::fail(located.error());
  }
  AssembledText out;
  Visited visited;
  if (auto combined = Assembly(located->dir, type).combine(visited, located->name, expand_includes, out);
      !combined) {
    return core::fail(combined.error());
  }
  return out;
}

core::Result<std::string> combineFile(std::string_view path, FileType type, bool expand_includes) {
  CORE_ASSIGN_OR_RETURN(AssembledText assembled, assembleFile(path, type, expand_includes));
  return std::move(assembled.text);
}

// Only the top-level file is split. Its --for-cran lines are expanded into `cran`, and `own` gets
// an unindented marker comment in their place. The file's other lines, "-r" includes among them,
// are copied into `own` unexpanded.
core::Result<BioconductorFile> SplitForCRAN(std::string_view path) {
  if (path.empty()) {
    return BioconductorFile{};
  }
  auto located = locate(path);
  if (!located) {
    return core::fail(located.error());
  }
  const Assembly assembly(located->dir, FileType::kBioconductor);
  AssembledText own;
  AssembledText cran;
  Visited visited;
  auto read = assembly.readLines(
      visited, located->name, [&](std::string_view raw, const LineOrigin& at) -> core::Status {
        const std::vector<std::string_view> words = fields(raw);
        if (words.empty() || words.front() != kForCRAN) {
          add(own, raw, at);
          return {};
        }
        if (auto expanded = assembly.expandCRANDirective(raw, at, cran); !expanded) {
          return expanded;
        }
        add(own, fmt::format("{}{}", kExpandedFromForCRAN, words[1]), at);
        return {};
      });
  if (!read) {
    return core::fail(read.error());
  }
  return BioconductorFile{.own = std::move(own.text),
                          .cran = std::move(cran.text),
                          .own_origins = std::move(own.origins),
                          .cran_origins = std::move(cran.origins)};
}

bool HasForCRANDirective(std::string_view text) {
  // Lines are trimmed first, so an indented marker comment also counts.
  return std::ranges::any_of(splitAll(text, '\n'), [](std::string_view line) {
    return core::trim_space(line).starts_with(kExpandedFromForCRAN);
  });
}

// Versions come out in the order the roots are iterated.
std::vector<std::string> Versions(const BiocRoots& roots) {
  std::vector<std::string> versions;
  versions.reserve(roots.size());
  for (const auto& [version, requirements] : roots) {
    versions.push_back(version);
  }
  return versions;
}

core::Result<CuratedCRAN> ParseCuratedCRAN(std::istream& in, bool honour_markers,
                                           std::span<const LineOrigin> origins) {
  // Without markers, the whole text is parsed plainly and bioc_roots stays empty.
  if (!honour_markers) {
    auto requirements = parse(in, parseLineCRAN, ValidExtras(), MergeRequirementsDefault);
    if (!requirements) {
      return core::fail(requirements.error());
    }
    return CuratedCRAN{.rest = std::move(*requirements)};
  }
  std::string rest;
  std::vector<MarkedLine> marked;
  std::set<std::string, std::less<>> versions;
  std::vector<core::Error> failures;
  std::size_t number = 0;
  // A failure of line `at` (from 1), after its origin when one is given.
  const auto fail_line = [&](const core::Error& failure, std::size_t at) {
    failures.push_back(
        at <= origins.size() ? core::wrapf(failure, "{}: {}", origins[at - 1].String(), failure) : failure);
  };
  auto read = ReadLines(in, [&](std::string_view raw) -> core::Status {
    ++number;
    const SanitizedLine line = sanitize(raw);
    // A plain substring test: skipped lines, and lines whose marker never mentions bioc_version,
    // go into `rest` verbatim, comment included.
    if (isUnsupportedLine(line.requirement) || line.marker.find("bioc_version") == std::string::npos) {
      rest += fmt::format("{}\n", raw);
      return {};
    }
    auto clauses = markers::Parse(line.marker);
    if (!clauses) {
      fail_line(clauses.error(), number);
      return {};
    }
    // Only bioc_version clauses are kept; clauses on other variables are not evaluated here. A
    // line left with none goes into `rest`.
    std::erase_if(*clauses, [](const markers::Clause& clause) { return clause.Variable != "bioc_version"; });
    if (clauses->empty()) {
      rest += fmt::format("{}\n", raw);
      return {};
    }
    // Versions come only from "==" values, so a line with only, say, a ">=" clause has no version
    // to be grouped under.
    if (std::ranges::none_of(*clauses, [](const markers::Clause& clause) { return clause.Op == "=="; })) {
      fail_line(util::RedactedErrorf("{}: a bioc_version marker needs a bioc_version == \"<version>\" clause",
                                     core::quote(trimmed(raw))),
                number);
      return {};
    }
    // Every "==" value becomes a version, even several from one line.
    for (const markers::Clause& clause : *clauses) {
      if (clause.Op == "==") {
        versions.insert(clause.Value);
      }
    }
    auto requirement = parseLineCRANWith(line.requirement, line.extras, ValidExtras());
    if (!requirement) {
      fail_line(requirement.error(), number);
      return {};
    }
    requirement->Markers = *clauses;
    marked.push_back({std::move(*requirement), std::move(*clauses), number});
    return {};
  });
  if (!read) {
    return core::fail(read.error());
  }
  // The rest is parsed even after line failures, so its errors join the list. With no other
  // failures, its own gathered error is returned as it is.
  auto rest_requirements = parseRest(rest);
  if (!rest_requirements) {
    if (failures.empty()) {
      return core::fail(rest_requirements.error());
    }
    failures.push_back(rest_requirements.error());
  }
  BiocRoots roots;
  // For example, "a; bioc_version == '3.17'" and "b; bioc_version == '3.18'" give roots {3.17: a,
  // 3.18: b}. A line naming two "==" versions adds both but holds for neither, so it lands in no
  // root. A failing evaluation is recorded once for each version.
  for (const std::string& version : versions) {
    const markers::Variables variables{{"bioc_version", version}};
    Requirements tagged;
    for (const MarkedLine& line : marked) {
      auto holds = markers::Evaluate(line.clauses, variables);
      if (!holds) {
        fail_line(holds.error(), line.number);
      } else if (*holds) {
        MergeRequirementsDefault(tagged, line.req);
      }
    }
    if (!tagged.empty()) {
      roots.emplace(version, std::move(tagged));
    }
  }
  // All failures become one error without the "Valid extras" closing sentence, even when the
  // extras of a line were refused.
  if (!failures.empty()) {
    return core::fail(parseFailures(failures, ""));
  }
  return CuratedCRAN{.rest = std::move(*rest_requirements), .bioc_roots = std::move(roots)};
}

}  // namespace requirements
