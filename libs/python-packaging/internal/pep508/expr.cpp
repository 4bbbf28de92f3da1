#include "python-packaging/internal/pep508/expr.hpp"

#include <fmt/format.h>

namespace pypkg::pep508 {

namespace {

bool isOrNode(const Expr& expr) {
  const auto* node = std::get_if<std::shared_ptr<const BoolExpr>>(&expr);
  return node != nullptr && (*node)->Op == "or";
}

// An operand of an "and" that is itself an "or" keeps its parentheses; no other
// grouping needs them, since "and" binds tighter.
std::string formatBoolOperand(const BoolExpr& parent, const Expr& operand) {
  if (parent.Op == "and" && isOrNode(operand)) {
    return fmt::format("({})", String(operand));
  }
  return String(operand);
}

// Picks the quote character that does not occur in the value, so that the
// token cannot end early; a value holding both writes its double quotes as \x22.
// Backslashes and control characters are escaped; other bytes are copied as they
// are (a \x escape would stand for a code point, not a byte).
std::string quoteLiteral(const std::string& value) {
  const bool has_double = value.find('"') != std::string::npos;
  const char quote = has_double && value.find('\'') == std::string::npos ? '\'' : '"';
  std::string out;
  out.reserve(value.size() + 2);
  out += quote;
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c == quote) {
          out += "\\x22";
        } else if ((c >= 0 && c < ' ') || c == 0x7F) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += quote;
  return out;
}

}  // namespace

std::string Literal::String() const {
  return quoteLiteral(Value);
}

std::string String(const Operand& operand) {
  return std::visit([](const auto& node) { return node.String(); }, operand);
}

std::string String(const Expr& expr) {
  return std::visit([](const auto& node) { return node->String(); }, expr);
}

std::string BoolExpr::String() const {
  std::string out = formatBoolOperand(*this, Operands.front());
  for (size_t i = 1; i < Operands.size(); ++i) {
    out += fmt::format(" {} {}", Op, formatBoolOperand(*this, Operands[i]));
  }
  return out;
}

std::string CompareExpr::String() const {
  return fmt::format("{} {} {}", pep508::String(Lhs), Op, pep508::String(Rhs));
}

}  // namespace pypkg::pep508
