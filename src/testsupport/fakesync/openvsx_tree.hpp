#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fakesync/cran_tree.hpp"
#include "testsupport/fakesync/fakesync.hpp"

// A generated OpenVSX mirror for the fake sync service: the checkpoint index,
// one checkpoint's manifest with its sidecar, and every version's packages,
// signatures and assets, with contents derived from their names.
namespace fakesync {

struct VSXVersion {
  std::string version;
  std::int64_t timestamp_micro = 0;
  bool pre_release = false;
  std::vector<std::string> platforms{"universal"};
  std::vector<std::string> dependencies{};
  std::vector<std::string> bundled{};
};

struct VSXExtension {
  std::string ns;
  std::string name;
  std::vector<VSXVersion> versions{};
  // Asset file names; empty ones fall back to README.md, CHANGELOG.md and
  // LICENSE.txt, and an empty icon names none.
  std::string icon{};
  std::string readme{};
  std::string changelog{};
  std::string license{};
};

// The manifest of the extensions, in the layout the service publishes.
std::string OpenVSXManifest(const std::vector<VSXExtension>& extensions);

// The served path (below the root, no leading "/") of a build's package:
// openvsx/v1/vsix/<ns>/<name>/<version>/<platform>/<file name>.
std::string VSXPackagePath(const VSXExtension& extension, const VSXVersion& version, std::string_view platform);

// The content the tree gives the file at a served path.
std::string VSXContent(std::string_view path);

// Writes the extensions as checkpoint `checkpoint` below openvsx/v1:
// checkpoints_v2.json naming it latest, <checkpoint>.rsf and its sidecar, and
// per version the package and signature of each build and the assets.
void WriteOpenVSXTree(std::string_view checkpoint, const std::vector<VSXExtension>& extensions,
                      const PutFile& put);

// The same, served by `service`.
void PublishOpenVSX(const Service& service, std::string_view checkpoint,
                    const std::vector<VSXExtension>& extensions);

}  // namespace fakesync
