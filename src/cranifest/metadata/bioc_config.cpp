/*
 * Decodes the Bioconductor config.yaml text into a BiocConfig. An event-only parse first tells
 * source without any document apart from a null document, and only then is the first document
 * loaded. Five keys are read with type checks that produce "yaml: line N: cannot unmarshal ..."
 * messages, and the required fields are checked afterwards. NewBiocConfig wraps every failure
 * under the ErrParseConfig sentinel; ReadBiocConfig adds the file name on top.
 */
#include "cranifest/metadata/bioc_config.hpp"

#include <sstream>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "internal/manifest_file.hpp"

namespace metadata {

namespace {

// Notices whether the parser finds a document at all; yaml-cpp's loader answers
// an empty source and a document that is just "null" alike.
class DocumentProbe final : public YAML::EventHandler {
 public:
  // Every event is ignored; the probe only matters for whether HandleNextDocument finds a
  // document.
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
  }
  void OnMapEnd() override {}
};

// Undefined nodes also fall to "null".
std::string_view kindOf(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar: return "a scalar";
    case YAML::NodeType::Sequence: return "a sequence";
    case YAML::NodeType::Map: return "a mapping";
    default: return "null";
  }
}

core::Error mismatch(const YAML::Node& node, std::string_view key, std::string_view type) {
  return core::errorf("yaml: line {}: cannot unmarshal {} into {} of type {}", node.Mark().line + 1,
                      kindOf(node), key, type);
}

// An absent key and a null value both leave a field as it was.
bool absent(const YAML::Node& node) {
  return !node.IsDefined() || node.IsNull();
}

// A scalar's text; null reads as the empty text.
core::Result<std::string> text(const YAML::Node& node, std::string_view key) {
  if (absent(node)) {
    return std::string();
  }
  if (!node.IsScalar()) {
    return core::fail(mismatch(node, key, "text"));
  }
  return node.Scalar();
}

core::Status readText(const YAML::Node& config, std::string_view key, std::string& out) {
  CORE_ASSIGN_OR_RETURN(out, text(config[std::string(key)], key));
  return {};
}

core::Status readTextMap(const YAML::Node& config, std::string_view key,
                         std::map<std::string, std::string>& out) {
  const YAML::Node node = config[std::string(key)];
  if (absent(node)) {
    return {};
  }
  if (!node.IsMap()) {
    return core::fail(mismatch(node, key, "mapping of texts"));
  }
  for (const auto& entry : node) {
    CORE_ASSIGN_OR_RETURN(std::string name, text(entry.first, key));
    CORE_ASSIGN_OR_RETURN(out[std::move(name)], text(entry.second, key));
  }
  return {};
}

// Null items are kept as empty texts, so the list length matches the document.
core::Status readTextList(const YAML::Node& config, std::string_view key, std::vector<std::string>& out) {
  const YAML::Node node = config[std::string(key)];
  if (absent(node)) {
    return {};
  }
  if (!node.IsSequence()) {
    return core::fail(mismatch(node, key, "list of texts"));
  }
  for (const YAML::Node& item : node) {
    CORE_ASSIGN_OR_RETURN(out.emplace_back(), text(item, key));
  }
  return {};
}

// The source is parsed twice. For "" or a comment alone the probe finds no document, giving "EOF".
// "---" yields a null root, so an empty config comes back and fails later at the required-field
// check.
core::Result<BiocConfig> decode(std::string_view source) {
  const std::string bytes(source);
  try {
    std::istringstream probe_stream(bytes);
    DocumentProbe probe;
    if (!YAML::Parser(probe_stream).HandleNextDocument(probe)) {
      return core::fail("EOF");
    }
    const YAML::Node root = YAML::Load(bytes);
    BiocConfig config;
    if (root.IsNull()) {
      return config;
    }
    if (!root.IsMap()) {
      return core::fail(mismatch(root, "the configuration", "mapping"));
    }
    CORE_TRY(readText(root, "release_version", config.ReleaseVersion));
    CORE_TRY(readText(root, "devel_version", config.DevelVersion));
    CORE_TRY(readTextMap(root, "r_ver_for_bioc_ver", config.RVerForBiocVer));
    CORE_TRY(readTextMap(root, "release_dates", config.ReleaseDates));
    CORE_TRY(readTextList(root, "devel_repos", config.DevelRepos));
    return config;
  } catch (const YAML::Exception& err) {
    return core::fail("yaml: line {}: {}", err.mark.line + 1, err.msg);
  }
}

// The order of these checks decides which field is reported when several are missing. An empty
// text counts as missing, and DevelRepos is never required.
core::Status checkRequired(const BiocConfig& config) {
  if (config.ReleaseVersion.empty()) return core::fail("missing required field 'release_version'");
  if (config.DevelVersion.empty()) return core::fail("missing required field 'devel_version'");
  if (config.RVerForBiocVer.empty()) return core::fail("missing required field 'r_ver_for_bioc_ver'");
  if (config.ReleaseDates.empty()) return core::fail("missing required field 'release_dates'");
  return {};
}

}  // namespace

// A single static object lets callers match the sentinel by identity through wrapping.
const core::Error& ErrParseConfig() {
  static const core::Error err("could not parse config file");
  return err;
}

core::Result<BiocConfig> NewBiocConfig(std::string_view source) {
  auto config = decode(source);
  // Decode errors take the same wrapping path as missing fields.
  core::Status checked = config ? checkRequired(*config) : core::Status(std::unexpected(config.error()));
  if (!checked) {
    // The sentinel stays findable; the cause is only told.
    return core::fail(core::wrapf(ErrParseConfig(), "{}: {}", ErrParseConfig(), checked.error()));
  }
  return config;
}

// A failure to read the file, such as an "open" error, returns unwrapped; only decoding failures
// get the file name added.
core::Result<BiocConfig> ReadBiocConfig(const std::filesystem::path& path) {
  CORE_ASSIGN_OR_RETURN(const std::string bytes, readManifest(path));
  auto config = NewBiocConfig(bytes);
  if (!config) {
    return core::fail(decodeError(path, config.error()));
  }
  return config;
}

}  // namespace metadata
