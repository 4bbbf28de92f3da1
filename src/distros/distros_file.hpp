#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "distros/distro_list.hpp"

// The JSON form of a catalogue's data: the distributions file.
namespace distros {

// What follows the file's JSON value: an error for a file read on its own, or
// ignored for a stream of which only the first value counts.
enum class TrailingData { kRefused, kIgnored };

// The catalogue data of a distributions file. Keys are matched without regard to
// case and unknown keys are ignored; an absent or null part is taken from the
// built-in tables (no Linux list: an empty one), as is every part of a file that
// is just null. A malformed file fails with an error naming what is wrong.
core::Result<reloadableConfig> DecodeDistrosFile(std::string_view json, TrailingData trailing);

// The distributions file of the data: fields in declaration order, map keys sorted.
std::string EncodeDistrosFile(const reloadableConfig& cfg);

}  // namespace distros
