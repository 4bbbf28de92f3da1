#pragma once

#include <span>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "core/error.hpp"
#include "pyresolver/index/metadata_index.hpp"
#include "requirements/environment.hpp"
#include "requirements/requirements.hpp"

// The dependency resolution of `get pypi --resolve-dependencies`: the requested
// packages resolved in every target cell, and the outcome told as plain warning
// lines and either the pins to download or the error that ends the run.
namespace pypiresolution {

struct PyPIResolution {
  // One entry per package pinned by some successful cell, transitive ones
  // included: Name, and Specs the exact pins ("==1.26.4 || ==2.0.0"); or the
  // error that ends the run.
  core::Result<requirements::Requirements> pins;
  // In their fixed order; on an error, those given before it. Credentials are
  // hidden.
  std::vector<std::string> warnings;
};

// Resolves `reqs` in every cell of `matrix` over `index`. `no_wheel_tags` names
// the packages whose wheel tags are not checked; with `allow_unresolved`,
// packages that fail in some cells are dropped there instead of failing them.
PyPIResolution resolvePyPIRequirements(const context::Context& ctx, const requirements::Requirements& reqs,
                                       const requirements::EnvironmentMatrix& matrix,
                                       const pyresolver::index::MetadataIndex& index,
                                       std::span<const std::string> no_wheel_tags, bool allow_unresolved);

struct MarkerExclusion {
  requirements::Requirements reqs;    // the packages some cell needs
  std::vector<std::string> messages;  // "<name> skipped: ..." per dropped package, by name
};

// Removes the packages whose markers match none of the cells of `matrix`.
MarkerExclusion dropMarkerExcluded(const requirements::Requirements& reqs,
                                   const requirements::EnvironmentMatrix& matrix);

}  // namespace pypiresolution
