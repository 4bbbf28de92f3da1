/*
 * Defines the error values that index lookups return, the Requires-Python check on parsed metadata
 * and the text name of a distribution kind. The two probes ask any index for an optional
 * capability by checking at run time whether it also implements that capability's interface.
 */
#include "pyresolver/index/metadata_index.hpp"

namespace pyresolver::index {

const core::Error& ErrPackageNotFound() {
  // Each call returns a reference to this function-local static, which is built on first use.
  static const core::Error err("package not found");
  return err;
}

const core::Error& ErrMetadataUnavailable() {
  static const core::Error err("metadata unavailable");
  return err;
}

const core::Error& ErrMetadataUnusable() {
  static const core::Error err("metadata unusable");
  return err;
}

const core::Error& ErrDistributionFilesUnavailable() {
  static const core::Error err("distribution files unavailable from this index");
  return err;
}

bool PackageMetadata::SupportsPython(const pypkg::version::Version& python) const {
  // An empty clause set covers both a missing clause and an unreadable one, so either admits every
  // Python.
  return RequiresPython.Len() == 0 || RequiresPython.Check(python);
}

std::string_view String(DistKind kind) {
  switch (kind) {
    case DistKind::kWheel: return "wheel";
    case DistKind::kSdist: return "sdist";
  }
  return "unknown";
}

bool WheelTagsComplete(const MetadataIndex& index) {
  const auto* tags = dynamic_cast<const WheelTagIndex*>(&index);
  return tags != nullptr && tags->WheelTagsComplete();
}

bool YanksCaptured(const MetadataIndex& index) {
  const auto* yanks = dynamic_cast<const YankIndex*>(&index);
  return yanks != nullptr && yanks->YanksCaptured();
}

}  // namespace pyresolver::index
