/*
 * Reads and writes control paragraphs. ReadParagraph takes the text one line at a time through
 * NextLine and skips comment lines and any empty lines before the first field. It starts a field
 * at each key line through Set and appends ContinuationText to the field that Set last returned.
 * WriteParagraph and EncodeParagraph lay the same fields out in two forms, and both refuse a key
 * that validKey rejects.
 */
#include "dcf/dcf.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace dcf {

namespace {

bool validKey(std::string_view key) {
  // Rejects keys the reader would split or misread: any ':', any byte up to the space (so tabs and
  // line breaks too), and a leading '#' that would turn the line into a comment.
  return !key.empty() && key.front() != '#' &&
         std::ranges::none_of(key, [](char c) { return c == ':' || static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

const std::string* Paragraph::Find(std::string_view key) const {
  const auto it = std::ranges::find(fields, key, &Field::key);
  return it == fields.end() ? nullptr : &it->value;
}

std::string_view Paragraph::Get(std::string_view key) const {
  const std::string* value = Find(key);
  return value == nullptr ? std::string_view() : std::string_view(*value);
}

// A repeated key keeps its first position but takes the new value, so keys stay unique and Find's
// first match is the only one.
std::string& Paragraph::Set(std::string_view key, std::string value) {
  const auto it = std::ranges::find(fields, key, &Field::key);
  if (it != fields.end()) {
    it->value = std::move(value);
    return it->value;
  }
  return fields.emplace_back(std::string(key), std::move(value)).value;
}

std::string_view NextLine(std::string_view& text) {
  const size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
  text.remove_prefix(line.size());
  return line;
}

bool IsEmptyLine(std::string_view line) {
  return line == "\n" || line == "\r\n";
}

std::string_view ContinuationText(std::string_view line) {
  // Drops the marker character, then cuts rest at the end of its trimmed form, so leading white
  // space stays: "    Rcpp,\n" gives "   Rcpp,".
  const std::string_view rest = line.substr(std::min<size_t>(1, line.size()));
  const std::string_view trimmed = core::trim_space(rest);
  const std::string_view text =
      rest.substr(0, trimmed.empty() ? 0 : trimmed.data() + trimmed.size() - rest.data());
  return text == "." ? std::string_view() : text;
}

const core::Error& ErrEndOfInput() {
  static const core::Error err("EOF");
  return err;
}

core::Result<Paragraph> ReadParagraph(std::string_view text) {
  Paragraph paragraph;
  // Points into paragraph.fields. It is reassigned right after every Set, which may move the
  // fields, and only continuation lines use it in between.
  std::string* current = nullptr;
  while (!text.empty()) {
    const std::string_view line = NextLine(text);
    if (IsEmptyLine(line)) {
      if (!paragraph.fields.empty()) {
        break;
      }
      continue;
    }
    if (line.front() == '#') {
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (current == nullptr) {
        return core::fail("Bad line: '{}' continues no field", line);
      }
      const std::string_view rest = ContinuationText(line);
      // Only the first continuation adds the break after the key line's value: "a," followed by "
      // b" gives "a,\n b\n", and an empty key-line value gives a leading break.
      if (!current->ends_with('\n')) {
        *current += '\n';
      }
      current->append(rest);
      *current += '\n';
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return core::fail("Bad line: '{}' has no ':'", line);
    }
    current = &paragraph.Set(core::trim_space(line.substr(0, colon)),
                             std::string(core::trim_space(line.substr(colon + 1))));
  }
  if (paragraph.fields.empty()) {
    return std::unexpected(ErrEndOfInput());
  }
  return paragraph;
}

core::Result<std::string> WriteParagraph(const Paragraph& paragraph) {
  std::string out;
  for (const Field& field : paragraph.fields) {
    if (!validKey(field.key)) {
      return core::fail("cannot write the field name {}", core::quote(field.key));
    }
    std::string_view value = field.value;
    // Dropped because the reader ends every continued value with a line break of its own; for
    // example "one\n\ntwo\n" is written as "one", then " .", then " two".
    if (value.ends_with('\n')) {
      value.remove_suffix(1);
    }
    const size_t first_end = std::min(value.find('\n'), value.size());
    out += field.key;
    out += ':';
    // An empty first line writes "Key:" with nothing after it, as happens for a value that opens
    // with a line break.
    if (first_end > 0) {
      out += ' ';
      out.append(value.substr(0, first_end));
    }
    out += '\n';
    value.remove_prefix(first_end);
    while (!value.empty()) {
      value.remove_prefix(1);  // the line feed ending the previous line
      const std::string_view line = value.substr(0, std::min(value.find('\n'), value.size()));
      out += line.empty() ? " ." : " ";
      out.append(line);
      out += '\n';
      value.remove_prefix(line.size());
    }
  }
  return out;
}

core::Result<std::string> EncodeParagraph(const Paragraph& paragraph) {
  std::string out;
  for (const Field& field : paragraph.fields) {
    if (field.value.empty()) {
      continue;
    }
    if (!validKey(field.key)) {
      return core::fail("cannot write the field name {}", core::quote(field.key));
    }
    out += field.key;
    out += ": ";
    // Each line break gains a space; a line left holding only that space (an
    // empty line between two others) becomes " .". A replaced line's closing
    // line break cannot open the next replacement.
    bool dotted_last = false;
    for (size_t i = 0; i < field.value.size(); ++i) {
      const char c = field.value[i];
      if (c != '\n') {
        out += c;
        dotted_last = false;
        continue;
      }
      // An out ending in "\n " means the previous character was a line break, so the line between
      // is empty. In "a\n\n\nb" the second break gives " ." and the third, coming right after it,
      // gives a plain break.
      const bool empty_line = !dotted_last && out.ends_with("\n ");
      if (empty_line) {
        out += ".\n ";
      } else {
        out += "\n ";
      }
      dotted_last = empty_line;
    }
    out += '\n';
  }
  return out;
}

}  // namespace dcf
