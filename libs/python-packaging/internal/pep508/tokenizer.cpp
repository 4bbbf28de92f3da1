/*
 * Splits PEP 508 text on demand: the parser names the kind it wants next, and the tokenizer tries
 * only that kind's anchored RE2 rule at the current offset, so the same bytes can read as
 * different kinds depending on what is asked. A match is held as the one pending token until read
 * moves the offset past it, while peek tests without holding anything. Rules are compiled once, on
 * first use, into a table indexed by Kind. Calling check and read in the wrong order ends the
 * program with a message on stderr, and errors copy the source and carry a byte span for the caret
 * line.
 */
#include "python-packaging/internal/pep508/tokenizer.hpp"

#include <re2/re2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/text.hpp"

namespace pypkg::pep508 {

namespace {

// Assumes kUrl is the last enumerator and kinds count up from zero, so kKindNames and kRules must
// list their entries in enum order.
constexpr size_t kKindCount = static_cast<size_t>(Kind::kUrl) + 1;

// Indexed by the Kind's value; String falls back to "Kind(n)" for values past the end.
constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "WS",  "LPAREN",     "RPAREN",   "OP",       "BOOLOP", "IN",        "NOT", "VARIABLE",  "QUOTED_STRING",
    "END", "IDENTIFIER", "LBRACKET", "RBRACKET", "COMMA",  "SEMICOLON", "AT",  "SPECIFIER", "URL",
};

// Each rule starts with \A and is applied to the rest of the source alone, so a
// leading \b only asks that the rest begin with a word character.
constexpr std::array<std::string_view, kKindCount> kRules = {
    R"(\A[ \t]+)",
    R"(\A\()",
    R"(\A\))",
    R"(\A(?:===|==|~=|!=|<=|>=|<|>))",
    R"(\A\b(?:and|or)\b)",
    R"(\A\bin\b)",
    R"(\A\bnot\b)",
    R"(\A\b(?:python_full_version|python_version|os[._]name|sys[._]platform|platform_(?:release|system))"
    R"(|platform[._](?:version|machine|python_implementation)|python_implementation|implementation_(?:name|version))"
    R"(|extra)\b)",
    R"(\A(?:'[^']*'|"[^"]*"))",
    R"(\A$)",
    R"(\A\b[a-zA-Z0-9][a-zA-Z0-9._-]*\b)",
    R"(\A\[)",
    R"(\A\])",
    R"(\A,)",
    R"(\A;)",
    R"(\A@)",
    R"(\A(?:===\s*[^\s,;)]+|(?:==|~=|!=|<=|>=|<|>)\s*[^\s,;)<>=~]+))",
    R"(\A[^ \t]+)",
};

// The compiled rules. Latin-1 mode makes every byte one character, so the
// negated classes step over any byte, UTF-8 or not.
const std::array<std::unique_ptr<const RE2>, kKindCount>& ruleTable() {
  // A function-local static is built on the first call and shared by every Tokenizer afterwards.
  static const auto table = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    std::array<std::unique_ptr<const RE2>, kKindCount> compiled;
    for (size_t i = 0; i < kKindCount; ++i) {
      compiled[i] = std::make_unique<const RE2>(kRules[i], options);
    }
    return compiled;
  }();
  return table;
}

// The cases it reports are calls in the wrong order, not bad input, so there is no error to
// return; the message reaches stderr before the abort so death tests can match it.
[[noreturn]] void panic(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

}  // namespace

std::string String(Kind kind) {
  const auto index = static_cast<size_t>(kind);
  if (index < kKindCount) {
    return std::string(kKindNames[index]);
  }
  return fmt::format("Kind({})", static_cast<int>(kind));
}

// Strips the first and last byte whatever they are; it does not check that they are quotes.
std::string_view Token::Unquoted() const {
  if (Text.size() < 2) {
    return Text;
  }
  return Text.substr(1, Text.size() - 2);
}

// A span with End at or before Start draws no tildes and puts the caret at Start; Start 2 and End
// 5 give "  ~~~^".
std::string SyntaxError::Error() const {
  const size_t tildes = End > Start ? End - Start : 0;
  return fmt::format("{}\n{}\n{}{}^", Msg, Source, std::string(Start, ' '), std::string(tildes, '~'));
}

// Only one token can be pending; a second check before read aborts, since the earlier match would
// otherwise be dropped. The rule sees source_ only from position_ on, so "\A" means the current
// offset and "\b" finds no character before it.
bool Tokenizer::checkOrPeek(Kind kind, bool peek) {
  if (pending_) {
    panic(fmt::format("pep508: cannot check {}, already have pending token {} {}", String(kind),
                      String(pending_->Kind), core::quote(pending_->Text)));
  }
  const auto index = static_cast<size_t>(kind);
  if (index >= kKindCount) {
    panic(fmt::format("pep508: unknown token kind {}", String(kind)));
  }
  const std::string_view rest = source_.substr(position_);
  re2::StringPiece match;
  // ANCHOR_START with one submatch slot returns the whole match in match.
  if (!ruleTable()[index]->Match(rest, 0, rest.size(), RE2::ANCHOR_START, &match, 1)) {
    return false;
  }
  if (!peek) {
    // Text views source_ rather than copying it, and Pos is the offset before the token is read.
    pending_ = Token{kind, std::string_view(match.data(), match.size()), position_};
  }
  return true;
}

// END matches the empty string, so reading it leaves the offset where it was.
Token Tokenizer::read() {
  if (!pending_) {
    panic("pep508: read called with no pending token; check must succeed first");
  }
  const Token token = *pending_;
  pending_.reset();
  position_ += token.Text.size();
  return token;
}

// A failed check leaves nothing pending, so the caller can try another kind at the same offset.
std::expected<Token, SyntaxError> Tokenizer::expect(Kind kind, std::string_view expected) {
  if (!check(kind)) {
    return std::unexpected(NewSyntaxError(fmt::format("Expected {}", expected)));
  }
  return read();
}

bool Tokenizer::consume(Kind kind) {
  if (!check(kind)) {
    return false;
  }
  read();
  return true;
}

// A zero-width span at the current offset, which Error draws as a bare caret under the next unread
// byte.
SyntaxError Tokenizer::NewSyntaxError(std::string message) const {
  return NewSyntaxErrorAt(std::move(message), position_, position_);
}

// The source is copied so the error can outlive both the tokenizer and the text it viewed.
SyntaxError Tokenizer::NewSyntaxErrorAt(std::string message, size_t start, size_t end) const {
  return SyntaxError{std::move(message), std::string(source_), start, end};
}

}  // namespace pypkg::pep508
