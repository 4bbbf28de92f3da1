/*
 * Writes nlohmann ordered_json values as JSON text. Encoder walks the value recursively, appending
 * to one buffer; append_string escapes strings and format_float renders doubles. Containers put a
 * comma before every element but the first. With a non-empty indent, each element goes on its own
 * line one level deeper, and the closer goes back at the container's level.
 */
#include "jsonenc/jsonenc.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace jsonenc {

namespace {

// The ASCII bytes written as they stand; every other byte goes through the
// rune-by-rune path below.
constexpr std::array<bool, 256> kVerbatim = [] {
  // Only bytes 0x20 to 0x7f can be verbatim; control bytes and bytes from 0x80 up stay false.
  std::array<bool, 256> verbatim{};
  for (int byte = 0x20; byte < 0x80; ++byte) {
    verbatim[byte] = byte != '"' && byte != '\\' && byte != '<' && byte != '>' && byte != '&';
  }
  return verbatim;
}();

void append_string(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    // Names, versions and digests are plain ASCII: their runs go out whole.
    std::size_t run = 0;
    while (run < text.size() && kVerbatim[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data(), run);
    text.remove_prefix(run);
    if (text.empty()) {
      break;
    }
    // Decodes one UTF-8 sequence at the front; its size tells how far to advance.
    const core::Rune rune = core::decode_rune(text);
    if (!rune.valid) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    switch (rune.value) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\b': out += "\\b"; break;
      case U'\f': out += "\\f"; break;
      case U'<':
      case U'>':
      case U'&':
      case 0x2028:
      case 0x2029: out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune.value)); break;
      default:
        if (rune.value < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune.value));
        } else {
          // Copies the rune's original UTF-8 bytes unchanged.
          out.append(text.substr(0, rune.size));
        }
    }
    text.remove_prefix(rune.size);
  }
  out += '"';
}

class Encoder {
 public:
  explicit Encoder(std::string_view indent) : indent_(indent) {}

  void write(const Value& value, int depth) {
    switch (value.type()) {
      case Value::value_t::null:
      case Value::value_t::discarded: out_ += "null"; break;
      case Value::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; break;
      case Value::value_t::number_integer: out_ += fmt::to_string(value.get<int64_t>()); break;
      case Value::value_t::number_unsigned: out_ += fmt::to_string(value.get<uint64_t>()); break;
      case Value::value_t::number_float: out_ += format_float(value.get<double>()); break;
      case Value::value_t::string: append_string(out_, value.get_ref<const std::string&>()); break;
      case Value::value_t::binary: write(Value(value.get_binary()), depth); break;
      case Value::value_t::array: write_container(value, depth, '[', ']'); break;
      case Value::value_t::object: write_container(value, depth, '{', '}'); break;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void write_container(const Value& value, int depth, char open, char close) {
    out_ += open;
    // An empty container is written as "[]" or "{}" with no newline, even when indented.
    if (value.empty()) {
      out_ += close;
      return;
    }
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) {
        out_ += ',';
      }
      first = false;
      newline(depth + 1);
      if (value.is_object()) {
        append_string(out_, it.key());
        out_ += indent_.empty() ? ":" : ": ";
      }
      write(*it, depth + 1);
    }
    newline(depth);
    out_ += close;
  }

  void newline(int depth) {
    if (indent_.empty()) {
      return;
    }
    out_ += '\n';
    for (int i = 0; i < depth; ++i) {
      out_ += indent_;
    }
  }

  std::string_view indent_;
  std::string out_;
};

}  // namespace

std::string format_float(double value) {
  if (!std::isfinite(value)) {
    return "null";
  }
  const double magnitude = std::fabs(value);
  // Zero stays in fixed form ("0") although it is below 1e-6.
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buffer[64];
  // Without a precision, to_chars gives the shortest form that reads back to the same double, so
  // 1.0 becomes "1".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (exponent) {
    // "1e-07" -> "1e-7": the exponent carries no leading zero.
    const size_t e = text.find('e');
    // Points just past 'e' and its sign; leading zeros there are erased while one digit remains,
    // so "1e-07" becomes "1e-7" and "1e+21" is unchanged.
    size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') {
      text.erase(digits, 1);
    }
  }
  return text;
}

std::string encode(const Value& value, std::string_view indent) {
  Encoder encoder(indent);
  encoder.write(value, 0);
  return encoder.take();
}

}  // namespace jsonenc
