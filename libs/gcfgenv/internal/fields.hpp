#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gcfgenv/schema.hpp"

namespace gcfgenv {

// One setting of a structure as the environment layer (and the file's key
// lookup) sees it, promoted settings of embedded structures included.
struct FlatField {
  std::string name{};                     // the variable name, upper case
  std::vector<const FieldDesc*> index{};  // from the structure down through embedded ones to the field
  IntModes intMode = 0;                 // declared integer notations; 0: the type's default
  bool settable = false;                // a value can be read into it

  // The field inside a structure of the walked type.
  void* locate(void* owner) const;
  const ValueOps& ops() const { return *index.back()->ops; }
};

// The settings of a structure, in the order each name was first met: a field
// deeper in embedded structures is shadowed by one of the same name nearer the
// top, and two of the same name at the same depth cancel each other.
std::vector<FlatField> flatFields(const StructDesc& desc);

// The declared INI name (each "-" replaced by "_") or else the field name, in
// upper case: DataDir gives DATADIR.
std::string fieldToEnvVar(const FieldDesc& field);

// The notations named by "int=" options of the declaration: d, h and o in any case.
IntModes intModeFromTag(const FieldDesc& field);

}  // namespace gcfgenv
