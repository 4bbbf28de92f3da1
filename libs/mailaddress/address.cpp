/*
 * Parses a single mailbox: either a bare addr-spec, or an optional display name followed by an
 * addr-spec in angle brackets, with comments and folding white space allowed between tokens.
 * Parser walks the text with one cursor `at_`; each rule advances it past what it consumed or
 * fails with a message. addrSpec checks that the address is valid UTF-8, and Parse then checks the
 * display name the same way.
 */
#include "mailaddress/address.hpp"

#include <optional>

#include "core/utf8.hpp"

namespace mailaddress {
namespace {

// Comments nested deeper than this fail the parse.
constexpr int kMaxCommentDepth = 64;

bool isAtext(unsigned char c) {
  if (c >= 0x80) {
    return true;  // UTF-8 (RFC 6532); validated as a whole below
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  // The punctuation that atext allows besides letters and digits.
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isWsp(char c) {
  return c == ' ' || c == '\t';
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  core::Result<Address> mailbox() {
    CORE_TRY(skipCfws());
    if (done()) {
      return core::fail("mail: no address");
    }
    // An addr-spec alone, when one parses here and nothing but CFWS follows.
    // Without an angle bracket anywhere, nothing else could parse, so its
    // failure is the answer.
    const std::size_t start = at_;
    // Looks for '<' anywhere in the text, not only after the cursor.
    const bool angled = text_.find('<') != std::string_view::npos;
    auto bare = addrSpec();
    // Succeeds only if the addr-spec consumed everything, since addrSpec already skips trailing
    // CFWS.
    if (bare && done()) {
      return Address{.Name = {}, .Address = *bare};
    }
    if (!angled) {
      // A bare address followed by more text, as in "a@b c", is reported as more than one address;
      // otherwise the addr-spec's own error is returned.
      return core::fail(bare ? core::errorf("mail: expected a single address") : bare.error());
    }
    // Rewinds so that the same text is read again as a display name.
    at_ = start;
    std::string name;
    // "<a@b>" has no display name and yields an empty Name.
    if (peek() != '<') {
      CORE_ASSIGN_OR_RETURN(name, phrase());
    }
    CORE_TRY(skipCfws());
    if (!take('<')) {
      return core::fail("mail: expected an address in angle brackets after the display name");
    }
    CORE_ASSIGN_OR_RETURN(std::string spec, addrSpec());
    if (!take('>')) {
      return core::fail("mail: unclosed angle-addr");
    }
    CORE_TRY(skipCfws());
    if (!done()) {
      return core::fail("mail: expected a single address");
    }
    return Address{.Name = std::move(name), .Address = std::move(spec)};
  }

 private:
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }
  bool take(char c) {
    if (peek() != c) {
      return false;
    }
    ++at_;
    return true;
  }

  // Folding white space and comments, which may nest.
  core::Status skipCfws() {
    while (!done()) {
      if (isWsp(peek()) || peek() == '\r' || peek() == '\n') {
        // A CR must begin CRLF followed by a blank: "\r\n x" passes and "\r\nx" fails.
        if (peek() == '\r' && (at_ + 2 >= text_.size() || text_[at_ + 1] != '\n' || !isWsp(text_[at_ + 2]))) {
          return core::fail("mail: line break not followed by white space");
        }
        if (peek() == '\n' && (at_ + 1 >= text_.size() || !isWsp(text_[at_ + 1]))) {
          return core::fail("mail: line break not followed by white space");
        }
        // Moves one byte at a time, so after the CR of a CRLF the loop checks the LF and its
        // following blank.
        ++at_;
      } else if (peek() == '(') {
        CORE_TRY(comment());
      } else {
        break;
      }
    }
    return {};
  }

  core::Status comment() {
    // The cursor is on '(', so the first character read raises depth to 1.
    int depth = 0;
    while (!done()) {
      const char c = text_[at_++];
      // Skips the escaped character, so "\)" does not close the comment.
      if (c == '\\') {
        if (done()) {
          break;
        }
        ++at_;
      } else if (c == '(') {
        if (++depth > kMaxCommentDepth) {
          return core::fail("mail: comments nested too deeply");
        }
      } else if (c == ')') {
        // The ')' that matches the opening '(' ends the comment.
        if (--depth == 0) {
          return {};
        }
      }
    }
    return core::fail("mail: unclosed comment");
  }

  // 1*atext, optionally dot-separated (dot-atom-text): no leading, trailing or
  // doubled dots.
  std::optional<std::string> atom(bool dots) {
    const std::size_t start = at_;
    // Starting as if after a dot makes a leading dot fail.
    bool last_dot = true;
    while (!done()) {
      const char c = peek();
      if (dots && c == '.') {
        if (last_dot) {
          return std::nullopt;
        }
        last_dot = true;
      } else if (isAtext(static_cast<unsigned char>(c))) {
        last_dot = false;
      } else {
        break;
      }
      ++at_;
    }
    // An empty result or one ending in a dot rewinds the cursor and yields nothing.
    if (at_ == start || last_dot) {
      at_ = start;
      return std::nullopt;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  // An atom of a display name, where dots may stand anywhere (obs-phrase:
  // "John Q. Public").
  std::optional<std::string> phraseAtom() {
    const std::size_t start = at_;
    // Accepts dots anywhere, even leading, trailing or doubled.
    while (!done() && (peek() == '.' || isAtext(static_cast<unsigned char>(peek())))) {
      ++at_;
    }
    if (at_ == start) {
      return std::nullopt;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  // A quoted string, unquoted: quoted pairs keep their character, folding white
  // space keeps its blanks and loses its line break.
  core::Result<std::string> quotedString() {
    if (!take('"')) {
      return core::fail("mail: expected a quoted string");
    }
    std::string out;
    while (!done()) {
      const char c = text_[at_++];
      if (c == '"') {
        return out;
      }
      if (c == '\\') {
        if (done()) {
          break;
        }
        const char escaped = text_[at_++];
        // A quoted pair may escape a blank but no other control character.
        if (static_cast<unsigned char>(escaped) < 0x20 && !isWsp(escaped)) {
          return core::fail("mail: bad quoted pair");
        }
        out += escaped;
      } else if (c == '\r' || c == '\n') {
        // A line break must be CRLF or LF followed by a blank; the break is dropped, and the blank
        // is kept on the next pass.
        if (done() || (c == '\r' && !take('\n')) || !isWsp(peek())) {
          return core::fail("mail: line break in quoted string");
        }
      } else if ((static_cast<unsigned char>(c) < 0x20 && !isWsp(c)) || c == 0x7f) {
        return core::fail("mail: control character in quoted string");
      } else {
        out += c;
      }
    }
    return core::fail("mail: unclosed quoted string");
  }

  // display-name: one or more words (atoms or quoted strings) joined by blanks.
  core::Result<std::string> phrase() {
    std::string out;
    while (true) {
      CORE_TRY(skipCfws());
      std::string word;
      if (peek() == '"') {
        CORE_ASSIGN_OR_RETURN(word, quotedString());
      } else if (auto plain = phraseAtom()) {
        word = *std::move(plain);
      } else {
        break;
      }
      // Words are joined by one space whatever separated them: "John   (x) Q." gives "John Q.".
      out += out.empty() ? word : " " + word;
    }
    if (out.empty()) {
      return core::fail("mail: no display name or address");
    }
    return out;
  }

  core::Result<std::string> addrSpec() {
    CORE_TRY(skipCfws());
    std::string local;
    if (peek() == '"') {
      CORE_ASSIGN_OR_RETURN(local, quotedString());
    } else if (auto dot_atom = atom(true)) {
      local = *std::move(dot_atom);
    } else {
      return core::fail("mail: invalid local part");
    }
    CORE_TRY(skipCfws());
    if (!take('@')) {
      return core::fail("mail: missing @ in addr-spec");
    }
    CORE_TRY(skipCfws());
    std::string domain;
    if (peek() == '[') {
      CORE_ASSIGN_OR_RETURN(domain, domainLiteral());
    } else if (auto dot_atom = atom(true)) {
      domain = *std::move(dot_atom);
    } else {
      return core::fail("mail: invalid domain");
    }
    CORE_TRY(skipCfws());
    // A quoted local part is stored unquoted: "\"a b\"@c" gives "a b@c".
    std::string out = local + "@" + domain;
    if (!core::valid_utf8(out)) {
      return core::fail("mail: address is not valid UTF-8");
    }
    return out;
  }

  // "[" *dtext "]", dtext being printable ASCII other than "[", "]" and "\".
  core::Result<std::string> domainLiteral() {
    const std::size_t start = at_++;
    while (!done() && peek() != ']') {
      const char c = peek();
      if (c < 33 || c > 126 || c == '[' || c == '\\') {
        return core::fail("mail: bad character in domain literal");
      }
      ++at_;
    }
    if (!take(']')) {
      return core::fail("mail: unclosed domain literal");
    }
    return std::string(text_.substr(start, at_ - start));
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

core::Result<Address> Parse(std::string_view text) {
  CORE_ASSIGN_OR_RETURN(Address address, Parser(text).mailbox());
  // phrase does not check encoding, so the display name is checked here.
  if (!core::valid_utf8(address.Name)) {
    return core::fail("mail: display name is not valid UTF-8");
  }
  return address;
}

}  // namespace mailaddress
