/*
 * Flattens a described struct, embedded structs included, into named paths that can address single
 * fields of a record. Walk::visit recurses depth-first and gives each field the chain of FieldDesc
 * pointers from the top struct, plus its embedding depth. consider keeps, per name, the shallowest
 * candidate and counts ties at that depth; flatFields then keeps the names with exactly one such
 * candidate, in the order they were first met. FlatField::locate follows the chain through each
 * step's access to reach the field inside a record. Names come from fieldToEnvVar and integer
 * modes from the tag's int= options.
 */
#include "internal/fields.hpp"

#include <map>

namespace gcfgenv {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct Candidate {
  FlatField field;
  int depth = 0;
  int count = 0;
};

struct Walk {
  std::vector<std::string> order;  // names in the order first met
  std::map<std::string, Candidate> filed;

  // A shallower candidate replaces the kept one and resets its count to 1, an equal depth only
  // raises the count, and a deeper one is ignored. The name keeps its first-met position in order
  // even when it is replaced.
  void consider(FlatField field, int depth) {
    auto [it, fresh] = filed.try_emplace(field.name);
    if (fresh) {
      order.push_back(field.name);
    }
    Candidate& candidate = it->second;
    if (fresh || depth < candidate.depth) {
      candidate = Candidate{.field = std::move(field), .depth = depth, .count = 1};
    } else if (depth == candidate.depth) {
      ++candidate.count;
    }
  }

  void visit(const StructDesc& desc, const std::vector<const FieldDesc*>& path, int depth) {
    for (const FieldDesc& field : desc.fields) {
      // The path is copied for each field so that sibling fields never share or extend one
      // another's chain.
      std::vector<const FieldDesc*> index = path;
      index.push_back(&field);
      // An embedded struct is offered as a field of its own only when exported, and is settable
      // only when it has ops. Its members are promoted one level deeper either way.
      if (field.embedded != nullptr) {
        if (field.exported) {
          consider(FlatField{.name = fieldToEnvVar(field),
                             .index = index,
                             .intMode = intModeFromTag(field),
                             .settable = field.ops != nullptr},
                   depth);
        }
        visit(*field.embedded, index, depth + 1);
        continue;
      }
      consider(FlatField{.name = fieldToEnvVar(field),
                         .index = std::move(index),
                         .intMode = intModeFromTag(field),
                         .settable = true},
               depth);
    }
  }
};

}  // namespace

// owner must point to a record of the top struct's type. Each step maps a pointer to its enclosing
// struct to a pointer to its member.
void* FlatField::locate(void* owner) const {
  for (const FieldDesc* step : index) {
    owner = step->access(owner);
  }
  return owner;
}

std::vector<FlatField> flatFields(const StructDesc& desc) {
  Walk walk;
  walk.visit(desc, {}, 0);
  std::vector<FlatField> fields;
  for (const std::string& name : walk.order) {
    Candidate& candidate = walk.filed.at(name);
    if (candidate.count == 1) {
      fields.push_back(std::move(candidate.field));
    }
  }
  return fields;
}

std::string fieldToEnvVar(const FieldDesc& field) {
  // The declared name is the part of the tag before the first comma. When that part is empty, as
  // in ",int=o", the field name is used instead. Example: "data-dir,int=d" gives "DATA_DIR".
  const std::string_view declared = field.ini.substr(0, field.ini.find(','));
  std::string name(declared.empty() ? field.name : declared);
  for (char& c : name) {
    c = c == '-' ? '_' : upper(c);
  }
  return name;
}

IntModes intModeFromTag(const FieldDesc& field) {
  IntModes modes = 0;
  std::string_view rest = field.ini;
  // Options are read only after the first comma, so a tag of just "int=d" is a name and yields no
  // modes. Mode letters are matched without regard to case, and unknown letters are ignored.
  for (std::size_t comma = rest.find(','); comma != std::string_view::npos; comma = rest.find(',')) {
    rest.remove_prefix(comma + 1);
    const std::string_view option = rest.substr(0, rest.find(','));
    if (!option.starts_with("int=")) {
      continue;
    }
    for (const char c : option.substr(4)) {
      switch (upper(c)) {
        case 'D': modes |= kDecimal; break;
        case 'H': modes |= kHexadecimal; break;
        case 'O': modes |= kOctal; break;
        default: break;
      }
    }
  }
  return modes;
}

}  // namespace gcfgenv
