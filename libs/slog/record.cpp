#include "slog/record.hpp"

namespace slog {

std::string_view SourceFileBase(const std::source_location& source) {
  const std::string_view file = source.file_name();
  const std::size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

}  // namespace slog
