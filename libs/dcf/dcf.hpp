#pragma once

#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.hpp"

// Debian control (DCF) paragraphs: "Key: value" lines, continuation lines that
// begin with a space or a tab, "#" comment lines, and an empty line that ends
// the paragraph. R packages describe themselves in this format.
namespace dcf {

struct Field {
  std::string key;
  std::string value;
};

// One paragraph: its fields in the order they first appear.
struct Paragraph {
  std::vector<Field> fields;

  // The value of a key (exact, case-sensitive), or null when the key is absent.
  const std::string* Find(std::string_view key) const;

  // The value of a key, or the empty text when the key is absent.
  std::string_view Get(std::string_view key) const;

  // Sets a key's value, replacing an earlier one in place or appending the field;
  // gives the stored value.
  std::string& Set(std::string_view key, std::string value);
};

// Splits the next line off the text, its line feed included (a last line may
// have none).
std::string_view NextLine(std::string_view& text);

// True for a line that ends a paragraph: "\n" or "\r\n".
bool IsEmptyLine(std::string_view line);

// The text a continuation line adds: without its first character (the space or
// tab that marks it) and its trailing white space; a lone "." gives the empty text.
std::string_view ContinuationText(std::string_view line);

// Returned by ReadParagraph for a text that holds no field at all.
const core::Error& ErrEndOfInput();

// Reads the first paragraph of a text. Comment lines are skipped anywhere, empty
// lines before the first field are skipped, and the first empty line after a
// field (or the end of the text) ends the paragraph. A field line is split at its
// first ":" and both sides are trimmed. A continuation line loses its first
// character and its trailing white space, a lone "." stands for an empty line,
// and it is appended to the field's value after a line break, followed by one:
// a value continued over lines ends with a line break. A key given twice keeps
// its last value.
core::Result<Paragraph> ReadParagraph(std::string_view text);

// The paragraph as text that ReadParagraph reads back to the same fields: each
// line of a multi-line value after the first goes on a continuation line, empty
// ones as " .", and a final line break of a value is implied by the format.
// Fails for a key that could not be read back (empty, holding ":" or white
// space, or starting with "#").
core::Result<std::string> WriteParagraph(const Paragraph& paragraph);

// The paragraph in the form field sets of package files are stored in: one
// "Key: value" line per field with a non-empty value, every line break of a
// value followed by a space and an empty inner line written as " .". Unlike
// WriteParagraph it keeps a value's leading and final line breaks (a final one
// leaves a last line holding a single space). Fails like WriteParagraph.
core::Result<std::string> EncodeParagraph(const Paragraph& paragraph);

// A text field of a record and the key it is read from.
template <class Record>
struct TextField {
  std::string_view key;
  std::string Record::*member;
};

// Reads the first paragraph of a text into a record: every field whose key the
// paragraph holds takes its value, the others keep theirs; then the `trimmed`
// fields lose their trailing line breaks. On failure (ReadParagraph's error,
// unchanged) the record is left as it was.
template <class Record>
core::Status DecodeFields(std::string_view text, Record& record,
                          std::span<const TextField<std::type_identity_t<Record>>> fields,
                          std::span<std::string std::type_identity_t<Record>::*const> trimmed) {
  auto paragraph = ReadParagraph(text);
  if (!paragraph) {
    return std::unexpected(paragraph.error());
  }
  for (const auto& [key, member] : fields) {
    if (const std::string* value = paragraph->Find(key)) {
      record.*member = *value;
    }
  }
  for (const auto member : trimmed) {
    std::string& value = record.*member;
    value.erase(value.find_last_not_of('\n') + 1);
  }
  return {};
}

// A list field: the value trimmed of the characters of `strip`, split at
// `delimiter`, each piece trimmed of the same characters and decoded by the
// element's UnmarshalControl. The first failing piece ends the decoding.
template <class T>
requires requires(T element, std::string_view piece) {
  { element.UnmarshalControl(piece) } -> std::same_as<core::Status>;
}
core::Result<std::vector<T>> DecodeList(std::string_view value, std::string_view delimiter,
                                        std::string_view strip) {
  const auto trim = [strip](std::string_view text) {
    const size_t begin = text.find_first_not_of(strip);
    if (begin == std::string_view::npos) {
      return std::string_view();
    }
    return text.substr(begin, text.find_last_not_of(strip) - begin + 1);
  };
  std::vector<T> elements;
  std::string_view rest = trim(value);
  if (rest.empty() || delimiter.empty()) {
    return elements;
  }
  while (true) {
    const size_t at = rest.find(delimiter);
    T element{};
    if (auto status = element.UnmarshalControl(trim(rest.substr(0, at))); !status) {
      return std::unexpected(status.error());
    }
    elements.push_back(std::move(element));
    if (at == std::string_view::npos) {
      return elements;
    }
    rest.remove_prefix(at + delimiter.size());
  }
}

}  // namespace dcf
