/*
 * Reads a record first from INI text, then from environment variables. readIniInto parses the text
 * and stores each value in the setting its name respells to, collecting content without a place as
 * findings. setGcfgWithEnvMap then walks the sections in descriptor order, and EnvApplier matches
 * variables to plain sections or to named subsections. A syntax error or a refused value stops the
 * read before any variable is applied; a failing variable stops it after earlier ones were
 * applied. Each detail entry point snapshots the process environment anew, and only the file one
 * skips a byte-order mark.
 */
#include "internal/read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "internal/ini_parser.hpp"

extern char** environ;

namespace gcfgenv {
namespace {

// The file spelling of a name as the variable spelling: "-" as "_", upper case.
std::string variableSpelling(std::string_view name) {
  // Only ASCII letters are raised, so "default-Builder" becomes "DEFAULT_BUILDER". Lookups respell
  // both sides, so file names match in any case and "-" matches "_".
  std::string spelled(name);
  for (char& c : spelled) {
    c = c == '-' ? '_' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return spelled;
}

// Where a piece of file content belongs: section "S", subsection "s", variable "v".
std::string place(const IniSection& section, const IniVariable* variable) {
  std::string text = fmt::format("section {}", core::quote(section.name));
  if (section.subsection) {
    text += fmt::format(", subsection {}", core::quote(*section.subsection));
  }
  if (variable != nullptr) {
    text += fmt::format(", variable {}", core::quote(variable->name));
  }
  return text;
}

// The settable fields of a structure by variable spelling, computed once per read.
class FieldIndex {
 public:
  // The first lookup for a descriptor inserts an empty table and fills it. by_name points into
  // fields, which is not changed afterwards, and unordered_map keeps its elements in place on
  // rehash, so the pointers stay valid. Non-settable fields are left out, so they are never found.
  const FlatField* find(const StructDesc& desc, std::string_view name) {
    auto [it, fresh] = tables_.try_emplace(&desc);
    if (fresh) {
      it->second.fields = flatFields(desc);
      for (const FlatField& field : it->second.fields) {
        if (field.settable) {
          it->second.by_name.emplace(field.name, &field);
        }
      }
    }
    // "customheader" finds CUSTOMHEADER, but "Data-Dir" looks for DATA_DIR and misses DATADIR.
    const auto found = it->second.by_name.find(variableSpelling(name));
    return found == it->second.by_name.end() ? nullptr : found->second;
  }

 private:
  struct Table {
    std::vector<FlatField> fields;
    std::map<std::string, const FlatField*, std::less<>> by_name;
  };
  std::unordered_map<const StructDesc*, Table> tables_;
};

const SectionDesc* findSection(const RecordDesc& desc, std::string_view name) {
  const std::string spelled = variableSpelling(name);
  for (const SectionDesc& section : desc.sections) {
    if (variableSpelling(section.name) == spelled) {
      return &section;
    }
  }
  return nullptr;
}

// The subsection of the map, created from the section's template when missing.
void* subsection(const RecordDesc& desc, const SectionDesc& section, void* root, std::string_view name) {
  void* map = section.access(root);
  if (void* found = section.subsections->find(map, name)) {
    return found;
  }
  // A missing subsection is copied from the Default_<section> template if there is one, else made
  // with a null source. The copy is taken now, so template values set later do not reach it.
  const SectionDesc* templ = desc.TemplateOf(section);
  return section.subsections->add(map, name, templ != nullptr ? templ->access(root) : nullptr);
}

core::Result<std::string> readAll(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return core::fail("read: {}", std::strerror(errno));
  }
  return text;
}

}  // namespace

EnvMap mapFromEnviron() {
  EnvMap env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
      // The split is at the first "=", so a value may contain "=". A later duplicate name replaces
      // the earlier one.
      env.insert_or_assign(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
  }
  return env;
}

std::string_view maybeSkipBOM(std::string_view text) {
  constexpr std::string_view kBOM = "\xEF\xBB\xBF";
  return text.starts_with(kBOM) ? text.substr(kBOM.size()) : text;
}

core::Result<std::optional<core::Error>> readIniInto(std::string_view text, const RecordDesc& desc,
                                                    void* record) {
  // Parsing completes before anything is stored, so a syntax error leaves the record untouched.
  CORE_ASSIGN_OR_RETURN(const std::vector<IniSection> sections, parseIni(text));
  std::vector<core::Error> findings;
  FieldIndex fields;
  for (const IniSection& ini : sections) {
    const SectionDesc* section = findSection(desc, ini.name);
    // An unknown section, or a subsection header on a plain section, gives one finding for the
    // whole section, and its variables are skipped.
    if (section == nullptr || (!section->named() && ini.subsection)) {
      findings.push_back(core::errorf("can't store data at {}", place(ini, nullptr)));
      continue;
    }
    // On a named section, a header without a subsection means the subsection named "".
    void* target = section->named() ? subsection(desc, *section, record, ini.subsection.value_or(""))
                                    : section->access(record);
    for (const IniVariable& variable : ini.variables) {
      const FlatField* field = fields.find(*section->record, variable.name);
      if (field == nullptr) {
        findings.push_back(core::errorf("can't store data at {}", place(ini, &variable)));
        continue;
      }
      // A key without "=" is allowed only for a boolean setting, where it means true.
      if (!variable.value && !field->ops().boolean) {
        return core::fail("line {}: {}: missing value", variable.line, place(ini, &variable));
      }
      const std::string_view value = variable.value ? std::string_view(*variable.value) : "true";
      if (auto read = field->ops().read_ini(field->locate(target), value, field->intMode); !read) {
        return core::fail("line {}: {}: {}", variable.line, place(ini, &variable), read.error());
      }
    }
  }
  return core::join(std::move(findings));
}

core::Status setField(const FlatField& field, void* owner, std::string_view variable, std::string_view text) {
  if (auto read = field.ops().read_env(field.locate(owner), text, field.intMode); !read) {
    return core::fail(core::wrapf(read.error(), "environment variable {}: {}", variable, read.error()));
  }
  return {};
}

bool hasNamedSubsection(const SectionDesc& section, const void* map) {
  return std::ranges::any_of(section.subsections->names(map),
                             [](const std::string& name) { return !name.empty(); });
}

namespace {

// Applies the variables of one snapshot to one record, section by section.
class EnvApplier {
 public:
  EnvApplier(const RecordDesc& desc, void* record, const EnvMap& env) : desc_(desc), record_(record), env_(env) {}

  // The variables of a plain section: <prefix><SETTING>.
  core::Status plain(const SectionDesc& section, const std::string& prefix) {
    // Matching is exact and case-sensitive. A near miss such as WENDRY_SERVER_DATA_DIR matches
    // nothing and is left for the unrecognised list.
    void* owner = section.access(record_);
    for (const FlatField& field : flatFields(*section.record)) {
      const std::string variable = prefix + field.name;
      if (const auto it = env_.find(variable); field.settable && it != env_.end()) {
        CORE_TRY(apply(field, owner, variable, it->second));
      }
    }
    return {};
  }

  // The variables of a section of named subsections: <prefix><name>_<SETTING> for
  // subsections that exist or that the variable creates, and <prefix><SETTING> for
  // the unnamed one while no named one exists.
  core::Status named(const SectionDesc& section, const std::string& prefix) {
    const std::vector<FlatField> settings = flatFields(*section.record);
    void* map = section.access(record_);
    std::map<std::string, std::string, std::less<>> rest;  // keyed by the name after the prefix
    // The candidates are the variables longer than the prefix, keyed by the rest of the name. The
    // snapshot is sorted, so from lower_bound they are contiguous. Each step below erases what it
    // takes, so a variable applies at most once.
    for (auto it = env_.lower_bound(prefix); it != env_.end() && it->first.starts_with(prefix); ++it) {
      if (it->first.size() > prefix.size()) {
        rest.emplace(it->first.substr(prefix.size()), it->second);
      }
    }
    const auto take = [&](const FlatField& field, std::string_view subsection_name,
                          decltype(rest)::iterator it) -> core::Status {
      CORE_TRY(apply(field, subsection(desc_, section, record_, subsection_name), prefix + it->first, it->second));
      rest.erase(it);
      return {};
    };
    // Step one: existing subsections, from the caller or the file, take <name>_<SETTING>, and the
    // unnamed one takes bare <SETTING>.
    for (const std::string& name : section.subsections->names(map)) {
      for (const FlatField& field : settings) {
        const std::string key = name.empty() ? field.name : fmt::format("{}_{}", name, field.name);
        if (const auto it = rest.find(key); field.settable && it != rest.end()) {
          CORE_TRY(take(field, name, it));
        }
      }
    }
    // A key belongs to the first setting in walk order whose name ends it.
    for (const FlatField& field : settings) {
      // Step two: a key ending in "_<SETTING>" creates the subsection named by its front, so
      // "pypi_LOCATION" gives "pypi". Lower-case "cran_location" does not match, nor does a bare
      // "LOCATION", which has no leading "_". The next position is saved first because take erases
      // the current one.
      const std::string ending = "_" + field.name;
      for (auto it = rest.begin(); field.settable && it != rest.end();) {
        const auto next = std::next(it);
        if (it->first.ends_with(ending)) {
          CORE_TRY(take(field, std::string_view(it->first).substr(0, it->first.size() - ending.size()), it));
        }
        it = next;
      }
    }
    // Step three: bare keys reach the unnamed subsection only if no named one exists, counting
    // those step two just created. Otherwise they stay unapplied.
    if (!hasNamedSubsection(section, map)) {
      for (const FlatField& field : settings) {
        if (const auto it = rest.find(field.name); field.settable && it != rest.end()) {
          CORE_TRY(take(field, "", it));
        }
      }
    }
    return {};
  }

  EnvOutcome& outcome() { return outcome_; }

 private:
  core::Status apply(const FlatField& field, void* owner, const std::string& variable, std::string_view text) {
    CORE_TRY(setField(field, owner, variable, text));
    outcome_.applied.push_back(variable);
    return {};
  }

  const RecordDesc& desc_;
  void* record_;
  const EnvMap& env_;
  EnvOutcome outcome_;
};

}  // namespace

core::Result<EnvOutcome> setGcfgWithEnvMap(const RecordDesc& desc, void* record, std::string_view prefix,
                                          const EnvMap& env) {
  EnvApplier applier(desc, record, env);
  std::vector<std::string> section_prefixes;
  for (const SectionDesc& section : desc.sections) {
    // Each section prefix is the caller's prefix plus the section's spelling and "_", e.g.
    // "WENDRY_DEFAULT_BUILDER_". Because sections go in descriptor order, a template listed before
    // its named section gets its variables before that section copies it.
    section_prefixes.push_back(fmt::format("{}{}_", prefix, variableSpelling(section.name)));
    CORE_TRY(section.named() ? applier.named(section, section_prefixes.back())
                             : applier.plain(section, section_prefixes.back()));
  }
  EnvOutcome& outcome = applier.outcome();
  std::ranges::sort(outcome.applied);
  // Without a prefix nothing is reported, since any process variable may begin with a section
  // name. With one, only unapplied variables under some section prefix are listed, so
  // WENDRY_ENCRYPTION_KEY is not. binary_search relies on the sort above.
  if (!prefix.empty()) {
    for (const auto& [name, value] : env) {
      const bool known = std::ranges::any_of(
          section_prefixes, [&name](const std::string& section_prefix) { return name.starts_with(section_prefix); });
      if (known && !std::ranges::binary_search(outcome.applied, name)) {
        outcome.unrecognised.push_back(name);
      }
    }
  }
  return std::move(outcome);
}

core::Result<Report> readWithMapIntoReport(std::string_view text, const EnvMap& env, std::string_view prefix,
                                           const RecordDesc& desc, void* record) {
  // The findings stay inside their result until the end: GCC 12 at -O3 takes
  // an optional error moved out early for one it may destroy uninitialised.
  core::Result<std::optional<core::Error>> findings = readIniInto(text, desc, record);
  if (!findings) {
    return std::unexpected(std::move(findings.error()));
  }
  // "WENDRY" becomes "WENDRY_", and an empty prefix stays empty.
  std::string separated(prefix);
  if (!separated.empty() && !separated.ends_with('_')) {
    separated += '_';
  }
  CORE_ASSIGN_OR_RETURN(EnvOutcome outcome, setGcfgWithEnvMap(desc, record, separated, env));
  return Report{.applied = std::move(outcome.applied),
                .unrecognised = std::move(outcome.unrecognised),
                .findings = std::move(*findings)};
}

namespace detail {

void checkType(const RecordDesc& desc, const std::type_info& type) {
  // A descriptor without a type, or for another type, ends the process instead of returning an
  // error.
  if (desc.type == nullptr || *desc.type != type) {
    std::fprintf(stderr, "gcfgenv: the table does not describe the record read into\n");
    std::abort();
  }
}

core::Result<Report> readStream(std::istream& in, std::string_view prefix, const RecordDesc& desc,
                                void* record) {
  CORE_ASSIGN_OR_RETURN(const std::string text, readAll(in));
  return readWithMapIntoReport(text, mapFromEnviron(), prefix, desc, record);
}

core::Result<Report> readFile(const std::filesystem::path& file, std::string_view prefix,
                              const RecordDesc& desc, void* record) {
  // Binary mode hands "\r\n" to the parser, which accepts it. The open error's text comes from
  // errno.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return core::fail("open {}: {}", file.string(), std::strerror(errno));
  }
  CORE_ASSIGN_OR_RETURN(const std::string text, readAll(in));
  return readWithMapIntoReport(maybeSkipBOM(text), mapFromEnviron(), prefix, desc, record);
}

}  // namespace detail
}  // namespace gcfgenv
