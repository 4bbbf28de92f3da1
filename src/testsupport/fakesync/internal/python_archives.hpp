#pragma once

#include <string>
#include <string_view>

// Package files that pip accepts as they are: a wheel it can read the metadata
// of, and a source distribution it can prepare offline, without setuptools.
namespace fakesync::internal {

// A wheel of `name` `version` for `tags` ("cp310-abi3-win_amd64"): a zip
// archive (entries stored) with the .dist-info files METADATA, WHEEL and
// RECORD and a data file holding `payload`.
std::string Wheel(std::string_view name, std::string_view version, std::string_view tags, std::string_view payload);

// A source distribution of `name` `version`: a gzip-compressed tar archive
// with PKG-INFO, a data file holding `payload`, and a pyproject.toml naming
// an in-tree build backend whose metadata hook copies PKG-INFO, so that pip
// (--no-build-isolation) prepares it without installing anything.
std::string Sdist(std::string_view name, std::string_view version, std::string_view payload);

}  // namespace fakesync::internal
