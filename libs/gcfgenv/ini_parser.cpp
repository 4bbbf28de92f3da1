/*
 * Turns INI text into a list of sections holding raw variables with their line numbers, without
 * matching anything to a record. Scanner is a cursor that folds "\r\n" into '\n' and counts lines.
 * parseIni looks at the first non-blank character of each line: empty or comment lines are
 * skipped, '[' hands over to sectionHeader, and a letter starts a variable whose value after '='
 * is read by value. The first fault ends the parse with "line N: ..." from syntaxError, where N is
 * the line on which the header or variable began. Repeated headers each add a new section, and
 * variables always go to the latest one.
 */
#include "internal/ini_parser.hpp"

#include <utility>

namespace gcfgenv {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '-'; }
// '\n' is not a blank, so skipping blanks stops at the line end. A lone '\r' counts as a blank.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// A cursor over the text that reads "\r\n" as one line end and counts lines.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  int line() const { return line_; }

  // The next character without consuming it; '\n' for "\r\n", '\0' at the end.
  char peek() const {
    if (done()) {
      return '\0';
    }
    // Only a full "\r\n" pair is folded, and next() then steps over both characters.
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      return '\n';
    }
    return text_[pos_];
  }

  char next() {
    const char c = peek();
    pos_ += c == '\n' && text_[pos_] == '\r' ? 2 : 1;
    if (c == '\n') {
      ++line_;
    }
    return c;
  }

  void skipBlanks() {
    while (!done() && peek() != '\n' && isBlank(peek())) {
      next();
    }
  }

  // Consumes a comment or nothing, then the line end (or the end of the text).
  bool endOfLine() {
    skipBlanks();
    if (peek() == ';' || peek() == '#') {
      while (!done() && peek() != '\n') {
        next();
      }
    }
    if (done()) {
      return true;
    }
    if (peek() != '\n') {
      return false;
    }
    next();
    return true;
  }

  std::string name() {
    std::string name;
    // Name characters are letters, digits and '-'. Callers check beforehand that the first one is
    // a letter.
    while (!done() && isNameChar(peek())) {
      name += next();
    }
    return name;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

template <class... Args>
std::unexpected<core::Error> syntaxError(int line, fmt::format_string<Args...> format, Args&&... args) {
  return core::fail("line {}: {}", line, fmt::format(format, std::forward<Args>(args)...));
}

// [name] or [name "subsection"], the "[" already consumed.
core::Result<IniSection> sectionHeader(Scanner& in) {
  // The line is taken before anything is read so that every error names the header's own line.
  IniSection section{.line = in.line()};
  in.skipBlanks();
  if (!isLetter(in.peek())) {
    return syntaxError(section.line, "invalid section name");
  }
  section.name = in.name();
  in.skipBlanks();
  if (in.peek() == '"') {
    in.next();
    std::string subsection;
    for (;;) {
      const char c = in.next();
      if (c == '\0' || c == '\n') {
        return syntaxError(section.line, "unterminated subsection name");
      }
      if (c == '"') {
        break;
      }
      // A backslash takes the next character literally, whatever it is, so \x becomes x. A line
      // end or the end of text inside the quotes is an error.
      if (c == '\\') {
        const char escaped = in.next();
        if (escaped == '\0' || escaped == '\n') {
          return syntaxError(section.line, "unterminated subsection name");
        }
        subsection += escaped;
        continue;
      }
      subsection += c;
    }
    section.subsection = std::move(subsection);
    in.skipBlanks();
  }
  // next() consumes whatever comes, so in "[a b]" the 'b' after the name fails here as an invalid
  // header.
  if (in.next() != ']') {
    return syntaxError(section.line, "invalid section header");
  }
  if (!in.endOfLine()) {
    return syntaxError(section.line, "unexpected text after section header");
  }
  return section;
}

// The value after "=": blanks around it dropped, each blank inside kept as one
// space, quotes grouping, escapes resolved, comments cut, continuation lines joined.
core::Result<std::string> value(Scanner& in) {
  // The starting line is kept because continuation lines move the scanner on, and errors should
  // name the line where the value began.
  const int line = in.line();
  std::string value;
  bool quoted = false;
  bool comment = false;
  std::size_t pending_blanks = 0;
  for (;;) {
    const char c = in.next();
    if (c == '\0' || c == '\n') {
      if (quoted) {
        return syntaxError(line, "unterminated quoted value");
      }
      return value;
    }
    // Once a comment has started, the rest of the physical line is dropped, so a backslash inside
    // a comment does not continue the value.
    if (comment) {
      continue;
    }
    if (!quoted && isBlank(c)) {
      // Blanks before the first character are never counted. Blanks after it are held and written
      // only when a later character arrives, so trailing blanks vanish. Example: " a  b " becomes
      // "a  b". Blanks inside quotes skip this and are kept as they are.
      pending_blanks += value.empty() ? 0 : 1;
      continue;
    }
    if (!quoted && (c == ';' || c == '#')) {
      comment = true;
      continue;
    }
    // Held blanks are flushed before quotes and escapes too, so a "b" reads as "a b".
    value.append(pending_blanks, ' ');
    pending_blanks = 0;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    switch (const char escaped = in.next()) {
      case '\n':
      // Backslash-newline joins the next line onto the value, keeping the quoting state. At the
      // end of the text the next pass of the loop returns the value.
      case '\0': break;  // the value goes on on the next line, if any
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'b': value += '\b'; break;
      case '\\':
      case '"': value += escaped; break;
      default: return syntaxError(line, "invalid escape sequence in value");
    }
  }
}

}  // namespace

core::Result<std::vector<IniSection>> parseIni(std::string_view text) {
  std::vector<IniSection> sections;
  Scanner in(text);
  while (!in.done()) {
    in.skipBlanks();
    const char c = in.peek();
    // '\0' is what peek gives once only blanks were left at the end of the text.
    if (c == '\n' || c == ';' || c == '#' || c == '\0') {
      if (!in.endOfLine()) {
        return syntaxError(in.line(), "invalid line");
      }
      continue;
    }
    if (c == '[') {
      in.next();
      CORE_ASSIGN_OR_RETURN(IniSection section, sectionHeader(in));
      sections.push_back(std::move(section));
      continue;
    }
    const int line = in.line();
    if (!isLetter(c)) {
      return syntaxError(line, "invalid variable name");
    }
    // Variables are added to the most recent section, so one before any header has nowhere to go.
    if (sections.empty()) {
      return syntaxError(line, "variable outside any section");
    }
    IniVariable variable{.name = in.name(), .line = line};
    in.skipBlanks();
    if (in.peek() == '=') {
      in.next();
      CORE_ASSIGN_OR_RETURN(variable.value, value(in));
    } else if (!in.endOfLine()) {
      return syntaxError(line, "invalid variable name");
    }
    sections.back().variables.push_back(std::move(variable));
  }
  return sections;
}

}  // namespace gcfgenv
