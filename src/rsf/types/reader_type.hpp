#pragma once

#include <cstdint>
#include <string_view>

namespace rsftypes {

// The kind of a snapshot file. Values outside the four named ones may occur and
// are "Unknown".
enum class ReaderType : std::int16_t {
  PyPI = 1,
  CRAN = 2,
  CRAN_Files = 3,
  Bioconductor = 4,
};

// "PyPI", "CRAN", "CRAN_Files", "Bioconductor", or "Unknown".
std::string_view Name(ReaderType type);

}  // namespace rsftypes
