/*
 * Generates an OpenVSX mirror from extension descriptions and hands each file to a PutFile
 * callback, which PublishOpenVSX points at a Service. record turns an extension into an rsfencode
 * record with one element per version and one platform entry per build. Each entry's sha256 and
 * size come from the same VSXContent that WriteOpenVSXTree writes at that package path, so the
 * manifest and the served files agree. Every file's content is a line naming its own path.
 */
#include "testsupport/fakesync/openvsx_tree.hpp"

#include <fmt/format.h>

#include "testsupport/rsfencode/openvsx.hpp"

namespace fakesync {
namespace {

// A universal build has no platform part: ext of ns at 1.2.0 gives "ns.ext-1.2.0.vsix", while
// platform linux-x64 gives "ns.ext-1.2.0@linux-x64.vsix".
std::string fileName(const VSXExtension& extension, const VSXVersion& version, std::string_view platform,
                     std::string_view suffix) {
  const std::string at = platform == "universal" ? "" : fmt::format("@{}", platform);
  return fmt::format("{}.{}-{}{}.{}", extension.ns, extension.name, version.version, at, suffix);
}

std::string orDefault(const std::string& name, std::string_view fallback) {
  return name.empty() ? std::string(fallback) : name;
}

// latest_version is taken from the first listed version and is empty when there are none; engines
// is the same for every version.
rsfencode::Record record(const VSXExtension& extension) {
  rsfencode::Record out{
      .strings = {{"id", extension.ns + "." + extension.name},
                  {"namespace", extension.ns},
                  {"name", extension.name},
                  {"display_name", extension.name + " display"},
                  {"latest_version", extension.versions.empty() ? "" : extension.versions.front().version},
                  {"icon", extension.icon},
                  {"readme_name", extension.readme},
                  {"changelog_name", extension.changelog},
                  {"license_name", extension.license}},
  };
  for (const VSXVersion& version : extension.versions) {
    rsfencode::Record element{.strings = {{"version", version.version}, {"engines", "^1.80.0"}},
                              .bools = {{"pre_release", version.pre_release}},
                              .ints = {{"timestamp_micro", version.timestamp_micro}},
                              .lists = {{"dependencies", version.dependencies}, {"bundled_extensions", version.bundled}}};
    for (const std::string& platform : version.platforms) {
      // Hashes the exact bytes putFile later writes for this build.
      const std::string content = VSXContent(VSXPackagePath(extension, version, platform));
      element.records["platforms"].push_back(
          {.strings = {{"platform", platform}, {"sha256", Sha256Hex(content)}},
           .ints = {{"size", static_cast<std::int64_t>(content.size())}}});
    }
    out.records["versions"].push_back(std::move(element));
  }
  return out;
}

}  // namespace

std::string OpenVSXManifest(const std::vector<VSXExtension>& extensions) {
  std::vector<rsfencode::Record> records;
  for (const VSXExtension& extension : extensions) {
    records.push_back(record(extension));
  }
  // With no extensions the manifest is an empty string rather than an encoded empty list, and
  // WriteOpenVSXTree still writes it and its sidecar.
  return extensions.empty() ? std::string() : rsfencode::Encode(rsfencode::OpenVSXSchema(), records);
}

std::string VSXPackagePath(const VSXExtension& extension, const VSXVersion& version, std::string_view platform) {
  return fmt::format("openvsx/v1/vsix/{}/{}/{}/{}/{}", extension.ns, extension.name, version.version, platform,
                     fileName(extension, version, platform, "vsix"));
}

std::string VSXContent(std::string_view path) { return fmt::format("content of {}\n", path); }

void WriteOpenVSXTree(std::string_view checkpoint, const std::vector<VSXExtension>& extensions,
                      const PutFile& put) {
  const std::string manifest = OpenVSXManifest(extensions);
  // Doubled braces are fmt escapes; the index names this one checkpoint as latest and as its only
  // entry.
  put("openvsx/v1/checkpoints_v2.json",
      fmt::format(R"({{"latest":"{}","checkpoints":["{}"]}})", checkpoint, checkpoint));
  put(fmt::format("openvsx/v1/{}.rsf", checkpoint), manifest);
  put(fmt::format("openvsx/v1/{}.rsf.sha256.txt", checkpoint), Sha256Hex(manifest));
  const auto putFile = [&](const std::string& path) { put(path, VSXContent(path)); };
  for (const VSXExtension& extension : extensions) {
    for (const VSXVersion& version : extension.versions) {
      const std::string assets =
          fmt::format("openvsx/v1/assets/{}/{}/{}/", extension.ns, extension.name, version.version);
      // Six assets per version, where empty readme, changelog and license names fall back to
      // defaults; the icon is added only when named.
      for (const std::string& asset :
           {std::string("package.json"), std::string("extension.vsixmanifest"), orDefault(extension.readme, "README.md"),
            orDefault(extension.changelog, "CHANGELOG.md"), orDefault(extension.license, "LICENSE.txt"),
            std::string("publickey")}) {
        putFile(assets + asset);
      }
      if (!extension.icon.empty()) {
        putFile(assets + extension.icon);
      }
      for (const std::string& platform : version.platforms) {
        putFile(VSXPackagePath(extension, version, platform));
        // The signature sits with the assets, named like the package but with a sigzip suffix.
        putFile(assets + fileName(extension, version, platform, "sigzip"));
      }
    }
  }
}

void PublishOpenVSX(const Service& service, std::string_view checkpoint,
                    const std::vector<VSXExtension>& extensions) {
  WriteOpenVSXTree(checkpoint, extensions,
                   [&](std::string_view path, std::string_view content) { service.Put(path, content); });
}

}  // namespace fakesync
