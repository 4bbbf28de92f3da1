/*
 * Splits a stream into lines by reading it in fixed chunks, carrying a partial line in `line`
 * across chunk boundaries until its line feed arrives. Each complete line goes to the handler
 * without one trailing carriage return. The length limit is checked before each append, so an
 * over-long line fails before it is ever handed on.
 */
#include "requirements/lines.hpp"

#include <array>
#include <string>

namespace requirements {
namespace {

std::string_view dropCarriageReturn(std::string_view line) {
  // Only one "\r" is removed: "a\r\r" becomes "a\r".
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

const core::Error& ErrLineTooLong() {
  static const core::Error kErr("requirements line too long");
  return kErr;
}

core::Status ReadLines(std::istream& in, LineHandler handle) {
  std::array<char, 16384> chunk;
  std::string line;
  std::size_t number = 1;
  // The read that reaches end of file still sets gcount, so its bytes are processed before the
  // loop ends.
  while (in) {
    in.read(chunk.data(), chunk.size());
    const std::string_view data(chunk.data(), static_cast<std::size_t>(in.gcount()));
    for (std::size_t pos = 0; pos < data.size();) {
      const std::size_t end = data.find('\n', pos);
      const std::string_view piece = data.substr(pos, end == std::string_view::npos ? end : end - pos);
      // The "\r" is still part of `line` at this point, so a line of 65535 bytes followed by "\r"
      // fails.
      if (line.size() + piece.size() > kMaxLineBytes) {
        return core::fail(core::wrapf(ErrLineTooLong(), "{}: line {} is longer than {} bytes",
                                      ErrLineTooLong(), number, kMaxLineBytes));
      }
      line.append(piece);
      if (end == std::string_view::npos) {
        // With no line feed left in this chunk, the partial line waits for the next chunk.
        break;
      }
      if (auto handled = handle(dropCarriageReturn(line)); !handled) {
        return handled;
      }
      line.clear();
      ++number;
      pos = end + 1;
    }
  }
  // Only bad() counts as failure; the eof and fail bits after the last read are the normal end.
  if (in.bad()) {
    return core::fail("unable to read line {}", number);
  }
  // The last line without a line feed.
  if (!line.empty()) {
    return handle(dropCarriageReturn(line));
  }
  return {};
}

}  // namespace requirements
