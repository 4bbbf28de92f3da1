#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"

// Test and benchmark support: pip's offline resolver over the same releases as
// a snapshot file, as wheels behind a local simple index (pip_world.py).
namespace pyresolver::testing {

// What pip would install for one list of root requirements (name -> version),
// or why it failed; and how long pip ran.
struct PipAnswer {
  std::map<std::string, std::string> installed;
  std::string error;  // empty when pip succeeded
  double seconds = 0;
};

// One answer per list of roots, in order, for CPython `python_version` ("3.11")
// on `platform` (a wheel platform tag such as "manylinux_2_17_x86_64"). A
// release without wheel tags gets a "py3-none-any" wheel.
core::Result<std::vector<PipAnswer>> AskPip(const Projects& projects,
                                            const std::vector<std::vector<std::string>>& roots,
                                            const std::string& python_version, const std::string& platform);

}  // namespace pyresolver::testing
