#pragma once

// What the validate commands print on a complete and on an incomplete mirror.
namespace cmd::testing {

inline constexpr char kFound[] = "Found all expected directories and snapshots\n";
inline constexpr char kIncomplete[] =
    "Error: specified destination does not contain all necessary snapshots or directories for KWY\n";

}  // namespace cmd::testing
