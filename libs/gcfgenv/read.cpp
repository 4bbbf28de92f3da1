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
  CORE_ASSIGN_OR_RETURN(const std::vector<IniSection> sections, parseIni(text));
  std::vector<core::Error> findings;
  FieldIndex fields;
  for (const IniSection& ini : sections) {
    const SectionDesc* section = findSection(desc, ini.name);
    if (section == nullptr || (!section->named() && ini.subsection)) {
      findings.push_back(core::errorf("can't store data at {}", place(ini, nullptr)));
      continue;
    }
    void* target = section->named() ? subsection(desc, *section, record, ini.subsection.value_or(""))
                                    : section->access(record);
    for (const IniVariable& variable : ini.variables) {
      const FlatField* field = fields.find(*section->record, variable.name);
      if (field == nullptr) {
        findings.push_back(core::errorf("can't store data at {}", place(ini, &variable)));
        continue;
      }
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

core::Result<EnvOutcome> setGcfgWithEnvMap(const RecordDesc& desc, void* record, std::string_view prefix,
                                          const EnvMap& env) {
  EnvOutcome outcome;
  std::vector<std::string> section_prefixes;
  for (const SectionDesc& section : desc.sections) {
    const std::string section_prefix = fmt::format("{}{}_", prefix, variableSpelling(section.name));
    section_prefixes.push_back(section_prefix);
    const std::vector<FlatField> settings = flatFields(*section.record);
    const auto apply = [&](const FlatField& field, void* owner, const std::string& variable,
                           std::string_view text) -> core::Status {
      CORE_TRY(setField(field, owner, variable, text));
      outcome.applied.push_back(variable);
      return {};
    };

    if (!section.named()) {
      void* owner = section.access(record);
      for (const FlatField& field : settings) {
        const std::string variable = section_prefix + field.name;
        if (const auto it = env.find(variable); field.settable && it != env.end()) {
          CORE_TRY(apply(field, owner, variable, it->second));
        }
      }
      continue;
    }

    void* map = section.access(record);
    std::map<std::string, std::string, std::less<>> rest;  // the variable without the section prefix
    for (auto it = env.lower_bound(section_prefix); it != env.end() && it->first.starts_with(section_prefix);
         ++it) {
      if (it->first.size() > section_prefix.size()) {
        rest.emplace(it->first.substr(section_prefix.size()), it->second);
      }
    }
    for (const std::string& name : section.subsections->names(map)) {
      void* owner = section.subsections->find(map, name);
      for (const FlatField& field : settings) {
        const std::string key = name.empty() ? field.name : fmt::format("{}_{}", name, field.name);
        if (const auto it = rest.find(key); field.settable && it != rest.end()) {
          CORE_TRY(apply(field, owner, section_prefix + key, it->second));
          rest.erase(it);
        }
      }
    }
    for (const FlatField& field : settings) {
      if (!field.settable) {
        continue;
      }
      const std::string ending = "_" + field.name;
      for (auto it = rest.begin(); it != rest.end();) {
        if (!it->first.ends_with(ending)) {
          ++it;
          continue;
        }
        const std::string_view name = std::string_view(it->first).substr(0, it->first.size() - ending.size());
        CORE_TRY(apply(field, subsection(desc, section, record, name), section_prefix + it->first, it->second));
        it = rest.erase(it);
      }
    }
    if (!hasNamedSubsection(section, map)) {
      for (const FlatField& field : settings) {
        if (const auto it = rest.find(field.name); field.settable && it != rest.end()) {
          CORE_TRY(apply(field, subsection(desc, section, record, ""), section_prefix + it->first, it->second));
          rest.erase(it);
        }
      }
    }
  }

  std::ranges::sort(outcome.applied);
  if (!prefix.empty()) {
    for (const auto& [name, value] : env) {
      const bool known = std::ranges::any_of(
          section_prefixes, [&name](const std::string& section_prefix) { return name.starts_with(section_prefix); });
      if (known && !std::ranges::binary_search(outcome.applied, name)) {
        outcome.unrecognised.push_back(name);
      }
    }
  }
  return outcome;
}

core::Result<Report> readWithMapIntoReport(std::string_view text, const EnvMap& env, std::string_view prefix,
                                           const RecordDesc& desc, void* record) {
  CORE_ASSIGN_OR_RETURN(std::optional<core::Error> findings, readIniInto(text, desc, record));
  std::string separated(prefix);
  if (!separated.empty() && !separated.ends_with('_')) {
    separated += '_';
  }
  CORE_ASSIGN_OR_RETURN(EnvOutcome outcome, setGcfgWithEnvMap(desc, record, separated, env));
  return Report{.applied = std::move(outcome.applied),
                .unrecognised = std::move(outcome.unrecognised),
                .findings = std::move(findings)};
}

namespace detail {

void checkType(const RecordDesc& desc, const std::type_info& type) {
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
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return core::fail("open {}: {}", file.string(), std::strerror(errno));
  }
  CORE_ASSIGN_OR_RETURN(const std::string text, readAll(in));
  return readWithMapIntoReport(maybeSkipBOM(text), mapFromEnviron(), prefix, desc, record);
}

}  // namespace detail
}  // namespace gcfgenv
