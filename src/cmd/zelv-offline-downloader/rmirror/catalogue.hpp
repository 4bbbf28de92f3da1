#pragma once

#include <memory>

#include "distros/distro_list.hpp"

namespace cmd {

// The platform catalogue of the running program: the built-in one (every
// distribution) until a command replaces it with the one of a live
// distributions file. Readers keep the catalogue they were handed, so a
// replacement never changes a catalogue under a caller.
std::shared_ptr<const distros::DistroList> Catalogue();

void ReplaceCatalogue(std::shared_ptr<const distros::DistroList> catalogue);

}  // namespace cmd
