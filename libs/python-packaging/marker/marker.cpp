#include "python-packaging/marker/marker.hpp"

#include <algorithm>

#include "python-packaging/internal/canonname/canonname.hpp"
#include "python-packaging/internal/pep508/parser.hpp"
#include "python-packaging/marker/environment.hpp"
#include "python-packaging/version/specifiers.hpp"

namespace pypkg::marker {

namespace {

using pep508::BoolExpr;
using pep508::CompareExpr;
using pep508::EnvVar;
using pep508::Expr;
using pep508::Literal;
using pep508::Operand;

constexpr std::string_view kEmptyVariable = "environment variable is empty";
constexpr std::string_view kNoStringSemantics = "operator has no string semantics";

bool isExtraVar(const Operand& operand) {
  const auto* var = std::get_if<EnvVar>(&operand);
  return var != nullptr && var->Name == "extra";
}

// Comparisons with these are version comparisons when both sides read as versions.
bool isVersionTypedOperand(const Operand& operand) {
  const auto* var = std::get_if<EnvVar>(&operand);
  return var != nullptr && (var->Name == "python_version" || var->Name == "python_full_version" ||
                            var->Name == "implementation_version" || var->Name == "platform_release");
}

// The comparison of two plain texts: equality for the inclusive orderings, and no
// answer but false for strict orderings and version-only operators.
bool evalStringOp(std::string_view op, std::string_view lhs, std::string_view rhs) {
  if (op == "==" || op == "<=" || op == ">=") {
    return lhs == rhs;
  }
  if (op == "!=") {
    return lhs != rhs;
  }
  if (op == "in") {
    return rhs.find(lhs) != std::string_view::npos;
  }
  if (op == "not in") {
    return rhs.find(lhs) == std::string_view::npos;
  }
  return false;
}

// The version comparison "<lhs> <op><rhs>", when the operator and right side read as
// a specifier set and the left side as a version.
std::optional<bool> tryVersionCompare(std::string_view op, std::string_view lhs, std::string_view rhs) {
  const auto specifiers = version::NewSpecifiers(std::string(op) + std::string(rhs));
  if (!specifiers) {
    return std::nullopt;
  }
  const auto version = version::Parse(lhs);
  if (!version) {
    return std::nullopt;
  }
  return specifiers->Check(*version);
}

class Evaluator {
 public:
  Evaluator(const Environment& env, std::span<const std::string> extras) : env_(env) {
    extras_.reserve(extras.size());
    for (const std::string& extra : extras) {
      extras_.push_back(canonname::Normalize(extra));
    }
  }

  bool evalExpr(const Expr& expr) {
    return std::visit([this](const auto& node) { return eval(*node); }, expr);
  }

  std::vector<Undecidable> takeNotes() { return std::move(notes_); }

 private:
  // Short-circuits: the operands after the deciding one are not evaluated.
  bool eval(const BoolExpr& node) {
    const bool is_or = node.Op == "or";
    for (const Expr& operand : node.Operands) {
      if (evalExpr(operand) == is_or) {
        return is_or;
      }
    }
    return !is_or;
  }

  bool eval(const CompareExpr& node) {
    if (isExtraVar(node.Lhs)) {
      return evalExtra(node.Op, node.Rhs);
    }
    if (isExtraVar(node.Rhs)) {
      return evalExtra(node.Op, node.Lhs);
    }
    const std::string_view lhs = resolveOperand(node.Lhs);
    const std::string_view rhs = resolveOperand(node.Rhs);
    noteEmptyEnvVar(node, node.Lhs, lhs);
    noteEmptyEnvVar(node, node.Rhs, rhs);
    if (isVersionTypedOperand(node.Lhs) || isVersionTypedOperand(node.Rhs)) {
      if (const auto result = tryVersionCompare(node.Op, lhs, rhs)) {
        return *result;
      }
    }
    if (node.Op == "~=" || node.Op == "===") {
      notes_.push_back(Undecidable{node.String(), std::string(kNoStringSemantics), ""});
    }
    return evalStringOp(node.Op, lhs, rhs);
  }

  // Extras compare by canonical name; the literal is already canonical.
  bool evalExtra(std::string_view op, const Operand& other) const {
    const bool requested = std::ranges::find(extras_, resolveOperand(other)) != extras_.end();
    if (op == "==") {
      return requested;
    }
    if (op == "!=") {
      return !requested;
    }
    return false;
  }

  std::string_view resolveOperand(const Operand& operand) const {
    if (const auto* var = std::get_if<EnvVar>(&operand)) {
      return envVarValue(env_, var->Name);
    }
    return std::get<Literal>(operand).Value;
  }

  void noteEmptyEnvVar(const CompareExpr& node, const Operand& operand, std::string_view value) {
    const auto* var = std::get_if<EnvVar>(&operand);
    if (var != nullptr && value.empty()) {
      notes_.push_back(Undecidable{node.String(), std::string(kEmptyVariable), var->Name});
    }
  }

  const Environment& env_;
  std::vector<std::string> extras_;  // canonical; a handful at most, so a list
  std::vector<Undecidable> notes_;
};

void collectVarOperand(const Operand& operand, std::vector<std::string>& out) {
  const auto* var = std::get_if<EnvVar>(&operand);
  if (var != nullptr && std::ranges::find(out, var->Name) == out.end()) {
    out.push_back(var->Name);
  }
}

void collectVars(const Expr& expr, std::vector<std::string>& out) {
  if (const auto* node = std::get_if<std::shared_ptr<const BoolExpr>>(&expr)) {
    for (const Expr& operand : (*node)->Operands) {
      collectVars(operand, out);
    }
    return;
  }
  const CompareExpr& compare = *std::get<std::shared_ptr<const CompareExpr>>(expr);
  collectVarOperand(compare.Lhs, out);
  collectVarOperand(compare.Rhs, out);
}

}  // namespace

std::string Marker::String() const {
  return expr_ ? pep508::String(*expr_) : std::string();
}

std::vector<std::string> Marker::Variables() const {
  std::vector<std::string> out;
  if (expr_) {
    collectVars(*expr_, out);
  }
  return out;
}

bool Marker::Evaluate(const Environment& env, std::span<const std::string> extras) const {
  return EvaluateUndecidable(env, extras).result;
}

Evaluation Marker::EvaluateUndecidable(const Environment& env, std::span<const std::string> extras) const {
  if (!expr_) {
    return {true, {}};
  }
  Evaluator evaluator(env, extras);
  const bool result = evaluator.evalExpr(*expr_);
  return {result, evaluator.takeNotes()};
}

core::Result<Marker> Parse(std::string_view text) {
  pep508::Tokenizer tokenizer(text);
  auto expr = pep508::ParseFullMarker(tokenizer);
  if (!expr) {
    return core::fail("{}", expr.error().Error());
  }
  return Marker(std::move(*expr));
}

}  // namespace pypkg::marker
