#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pypkg::pep508 {

// The kind of a token; each kind has one rule of the token table.
enum class Kind : int {
  kWs,
  kLParen,
  kRParen,
  kOp,
  kBoolOp,
  kIn,
  kNot,
  kVariable,
  kQuotedString,
  kEnd,
  kIdentifier,
  kLBracket,
  kRBracket,
  kComma,
  kSemicolon,
  kAt,
  kSpecifier,
  kUrl,
};

// The token table's name of a kind ("WS", "LPAREN", ...), or "Kind(<n>)".
std::string String(Kind kind);

struct Token {
  pep508::Kind Kind = Kind::kEnd;
  std::string_view Text;  // a view into the tokenizer's source
  size_t Pos = 0;         // byte offset of Text in the source

  // Text without its first and last character (unchanged when shorter than two).
  std::string_view Unquoted() const;
};

// A parse failure: a message and the span of the source it points at.
struct SyntaxError {
  std::string Msg;
  std::string Source;
  size_t Start = 0;
  size_t End = 0;

  // Three lines: the message, the source, and "~" under the span ending in "^".
  std::string Error() const;
};

// Reads tokens from a source text on demand: a successful check leaves the token
// pending until it is read. The source must outlive the tokenizer.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view source) : source_(source) {}

  // Whether the kind's rule matches at the current position; on a match the
  // token becomes pending.
  bool check(Kind kind) { return checkOrPeek(kind, false); }

  // Whether the kind's rule matches at the current position, leaving nothing pending.
  bool peek(Kind kind) { return checkOrPeek(kind, true); }

  // The pending token; the position moves past it.
  Token read();

  // check, then read; "Expected <expected>" at the current position when the check fails.
  std::expected<Token, SyntaxError> expect(Kind kind, std::string_view expected);

  // check, then read when it matched; whether it did.
  bool consume(Kind kind);

  SyntaxError NewSyntaxError(std::string message) const;
  SyntaxError NewSyntaxErrorAt(std::string message, size_t start, size_t end) const;

  size_t position() const { return position_; }
  std::string_view source() const { return source_; }

 private:
  bool checkOrPeek(Kind kind, bool peek);

  std::string_view source_;
  size_t position_ = 0;
  std::optional<Token> pending_;
};

}  // namespace pypkg::pep508
