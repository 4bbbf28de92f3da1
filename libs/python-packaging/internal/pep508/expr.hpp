#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pypkg::pep508 {

// A marker variable, its name folded to the canonical spelling ("os.name" is "os_name").
struct EnvVar {
  std::string Name;

  std::string String() const { return Name; }
};

// A quoted string of a marker, decoded.
struct Literal {
  std::string Value;

  // The value quoted and escaped so that parsing the text gives the value back.
  std::string String() const;
};

using Operand = std::variant<EnvVar, Literal>;

std::string String(const Operand& operand);

struct BoolExpr;
struct CompareExpr;

// A node of a marker's expression tree. Trees are immutable once parsed and shared
// between every marker and requirement that holds them.
using Expr = std::variant<std::shared_ptr<const BoolExpr>, std::shared_ptr<const CompareExpr>>;

std::string String(const Expr& expr);

using LogicalOp = std::string;  // "and" or "or"
using CompareOp = std::string;  // "<", "<=", "==", "!=", ">=", ">", "~=", "===", "in", "not in"

struct BoolExpr {
  LogicalOp Op;
  std::vector<Expr> Operands;  // two or more

  // The operands joined by the operator; an "or" inside an "and" is parenthesised.
  std::string String() const;
};

struct CompareExpr {
  Operand Lhs;
  CompareOp Op;
  Operand Rhs;

  std::string String() const;
};

}  // namespace pypkg::pep508
