/*
 * Maps each ReaderType to its display name; any value outside the four named ones falls past the
 * switch to "Unknown".
 */
#include "rsf/types/reader_type.hpp"

namespace rsftypes {

std::string_view Name(ReaderType type) {
  switch (type) {
    case ReaderType::PyPI: return "PyPI";
    case ReaderType::CRAN: return "CRAN";
    case ReaderType::CRAN_Files: return "CRAN_Files";
    case ReaderType::Bioconductor: return "Bioconductor";
  }
  return "Unknown";
}

}  // namespace rsftypes
