#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gcfgenv/schema.hpp"

// A small record with every kind of setting and section, for the module's tests.
namespace gcfgenv::testing {

// A text reader: a temperature written with a trailing C.
struct Celsius {
  int degrees = 0;
  core::Status UnmarshalText(std::string_view text);
  std::string String() const;
};

// A list that is a text reader, refusing the part "bad".
struct Tags : std::vector<std::string> {
  core::Status UnmarshalText(std::string_view text);
};

enum class Level : std::int32_t {};

struct ServerConfig {
  std::string DataDir;
  bool Enabled = false;
  std::int64_t Count = 0;
  std::uint8_t Small = 0;
  std::int32_t Mode = 0;  // declared octal only
  Level Verbosity{};
  double Ratio = 0;
  std::optional<bool> Shared;
  std::vector<std::string> CustomHeaders;  // INI name CustomHeader
  Celsius Temperature;
  Tags Labels;
};

struct BaseOIDC {
  std::string Issuer;
  std::string Claim;
};

struct OIDCConfig : BaseOIDC {
  std::string ClientId;
  std::string Claim;  // shadows the promoted one
};

struct FileConfig {
  std::string Location;
};

struct BuilderConfig {
  std::string Image;
  std::int64_t Jobs = 0;
};

struct Record {
  ServerConfig Server;
  OIDCConfig OpenIDConnect;
  std::map<std::string, FileConfig> FileStorage;
  BuilderConfig Default_Builder;
  std::map<std::string, BuilderConfig> Builder;
};

const StructDesc& serverDesc();
const StructDesc& oidcDesc();
const RecordDesc& recordDesc();

}  // namespace gcfgenv::testing
