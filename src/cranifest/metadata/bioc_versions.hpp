#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "jsonenc/jsonenc.hpp"

namespace metadata {

// One entry of the Bioconductor "bioconductor.json": a version with its state
// and the repository types it offers. In memory Types holds all of them; the
// document lists the known types ("bioc", "data/annotation",
// "data/experiment", "workflows", spelled exactly so) under "types" and any
// other under "additional_types".
struct BioconductorVersion {
  std::string Version{};  // e.g. 3.19
  bool Devel = false;
  bool Release = false;
  bool Archived = false;
  std::vector<std::string> Types{};
  std::vector<std::string> AdditionalTypes{};  // empty after reading

  // The document form: "version", "devel", "release" and "archived" when true,
  // the known types as "types" (always, [] when none), the other types after
  // AdditionalTypes as "additional_types" (left out when none).
  jsonenc::Value ToJSON() const;
  std::string MarshalJSON() const;

  // Replaces the value by the members read ignoring the case of their names
  // (absent ones give zero values); Types becomes "types" followed by
  // "additional_types", unchecked. A failure leaves the value as it was.
  core::Status UnmarshalJSON(const nlohmann::json& value);

  friend bool operator==(const BioconductorVersion&, const BioconductorVersion&) = default;
};

// A list of versions that sorts newest first: by the numbers of the versions,
// descending (3.20, 3.19, 3.9), versions that do not read last.
struct BioconductorVersionSlice {
  std::vector<BioconductorVersion> biocversions{};

  std::size_t Len() const { return biocversions.size(); }
  // Whether entry i is newer than entry j.
  bool Less(std::size_t i, std::size_t j) const;
  void Swap(std::size_t i, std::size_t j);

  // Orders the list newest first; entries of equal versions keep their order.
  void Sort();
};

// The versions listed in the file at `path` (a JSON list); a failure names the
// file: "unable to decode <path>: <cause>".
core::Result<std::vector<BioconductorVersion>> ReadBioconductorVersions(const std::filesystem::path& path);

}  // namespace metadata
