#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmd/zelv-offline-downloader/selector/selection_spec.hpp"
#include "requirements/environment.hpp"
#include "requirements/requirements.hpp"
#include "requirements/rfiles.hpp"
#include "timetext/timetext.hpp"

namespace reqspec {

// What a requirements text says. The R and PyPI readers fill it; fields a
// reader does not read stay empty.
struct ParsedRequirements {
  // The package lines by name. In an R file Extras holds the dependency-type
  // names in brackets (checked and lower-cased); Specs is kept but does not
  // narrow an R selection. PyPI names are canonical and carry no extras.
  requirements::Requirements Reqs;
  // PyPI: the canonical names of the packages whose line carries --no-wheel-tags,
  // each once, in order of first appearance.
  std::vector<std::string> NoWheelTags;
  // The file-wide dependency types of an --include directive.
  std::optional<selector::DepTypes> Include;
  // The window start of a --since directive.
  std::optional<timetext::Time> Since;
  // The values of the --environment directives; absent when there are none.
  // An R selection reads nothing of it.
  std::optional<requirements::EnvironmentMatrix> EnvMatrix;
  // The lines of a get cran file marked for a Bioconductor version, by version;
  // present when the text has such a line.
  std::optional<requirements::BiocRoots> BiocRoots;
  // The package lines of the --for-cran part of a get bioconductor file.
  requirements::Requirements ForCRAN;
  // Whether the get bioconductor file had a --for-cran line.
  bool HasForCRAN = false;
};

}  // namespace reqspec
