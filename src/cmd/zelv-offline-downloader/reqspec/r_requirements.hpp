#pragma once

#include <span>
#include <string_view>

#include "cmd/zelv-offline-downloader/reqspec/parsed_requirements.hpp"
#include "core/error.hpp"
#include "requirements/rfiles.hpp"

// The meaning of R requirements files (--file-in of get cran and get
// bioconductor): which lines are packages, which are directives, and which
// Bioconductor or CRAN part a line belongs to. The texts come already combined
// by the requirements module (assembleFile, SplitForCRAN). Given the origins of
// a text's lines (one per line), every failure about a line begins with
// "<file>:<line>: "; the caller adds the name of the file it read. Nothing
// partial is returned.
namespace reqspec {

// The combined text of a get cran file. Lines marked with a bioc_version clause
// go to BiocRoots; a package named on two lines is refused.
core::Result<ParsedRequirements> ParseCRAN(std::string_view text,
                                           std::span<const requirements::LineOrigin> origins = {});

// As ParseCRAN, but a marked line is an ordinary package line.
core::Result<ParsedRequirements> Parse(std::string_view text,
                                       std::span<const requirements::LineOrigin> origins = {});

// The two parts of a get bioconductor file as SplitForCRAN cuts them: its own
// lines (a package named twice refused) and those of its --for-cran files (lines
// of one package merged); of the latter only the package lines are kept, in
// ForCRAN.
core::Result<ParsedRequirements> ParseBioc(std::string_view bioc_text, std::string_view for_cran_text,
                                           std::span<const requirements::LineOrigin> bioc_origins = {},
                                           std::span<const requirements::LineOrigin> for_cran_origins = {});

}  // namespace reqspec
