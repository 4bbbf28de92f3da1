/*
 * Stamps each EncryptedString field of a loaded configuration record with a Location naming the
 * setting it came from. locateEncryptedStrings walks the record's sections and passes each section
 * struct to locateIn. locateIn walks that struct's fields, descends into embedded structures, and
 * writes Location as the path, a dot, and the field name.
 */
#include "internal/locate.hpp"

#include <fmt/format.h>

#include "config/encrypted_string.hpp"

namespace config {
namespace {

void locateIn(const gcfgenv::StructDesc& desc, void* owner, std::string_view path) {
  for (const gcfgenv::FieldDesc& field : desc.fields) {
    if (field.embedded != nullptr) {
      // The path restarts in a nested structure: its own field name leads it.
      locateIn(*field.embedded, field.access(owner), field.name);
    } else if (field.ops == &gcfgenv::OpsFor<EncryptedString>()) {
      field.In<EncryptedString>(owner).Location = fmt::format("{}.{}", path, field.name);
    }
  }
}

}  // namespace

void locateEncryptedStrings(const gcfgenv::RecordDesc& desc, void* record) {
  for (const gcfgenv::SectionDesc& section : desc.sections) {
    void* target = section.access(record);
    if (!section.named()) {
      locateIn(*section.record, target, section.name);
      continue;
    }
    // A named section gives one path per subsection. For example, subsection main of section Db
    // gives Db["main"], so a field Pass there gets Db["main"].Pass.
    for (const std::string& name : section.subsections->names(target)) {
      locateIn(*section.record, section.subsections->find(target, name),
               fmt::format("{}[\"{}\"]", section.name, name));
    }
  }
}

}  // namespace config
