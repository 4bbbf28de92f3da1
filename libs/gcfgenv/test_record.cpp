#include "internal/test_record.hpp"

#include <charconv>

namespace gcfgenv::testing {

core::Status Celsius::UnmarshalText(std::string_view text) {
  if (!text.ends_with('C') ||
      std::from_chars(text.data(), text.data() + text.size() - 1, degrees).ptr != text.data() + text.size() - 1) {
    return core::fail("not a temperature: {}", text);
  }
  return {};
}

std::string Celsius::String() const { return fmt::format("{}C", degrees); }

core::Status Tags::UnmarshalText(std::string_view text) {
  if (text == "bad") {
    return core::fail("bad tag");
  }
  push_back(std::string(text));
  return {};
}

const StructDesc& serverDesc() {
  static const StructDesc desc = Struct<ServerConfig>(
      "Server", {
                    Field<&ServerConfig::DataDir>("DataDir"),
                    Field<&ServerConfig::Enabled>("Enabled"),
                    Field<&ServerConfig::Count>("Count"),
                    Field<&ServerConfig::Small>("Small"),
                    Field<&ServerConfig::Mode>("Mode").Ini(",int=o"),
                    Field<&ServerConfig::Verbosity>("Verbosity"),
                    Field<&ServerConfig::Ratio>("Ratio"),
                    Field<&ServerConfig::Shared>("Shared"),
                    Field<&ServerConfig::CustomHeaders>("CustomHeaders").Ini("CustomHeader"),
                    Field<&ServerConfig::Temperature>("Temperature"),
                    Field<&ServerConfig::Labels>("Labels"),
                });
  return desc;
}

const StructDesc& oidcDesc() {
  static const StructDesc base = Struct<BaseOIDC>("BaseOIDC", {
                                                                  Field<&BaseOIDC::Issuer>("Issuer"),
                                                                  Field<&BaseOIDC::Claim>("Claim"),
                                                              });
  static const StructDesc desc = Struct<OIDCConfig>("OIDC", {
                                                          Embedded<OIDCConfig, BaseOIDC>("BaseOIDC", base),
                                                          Field<&OIDCConfig::ClientId>("ClientId"),
                                                          Field<&OIDCConfig::Claim>("Claim"),
                                                      });
  return desc;
}

const RecordDesc& recordDesc() {
  static const StructDesc file = Struct<FileConfig>("FileConfig", {Field<&FileConfig::Location>("Location")});
  static const StructDesc builder = Struct<BuilderConfig>("BuilderConfig", {
                                                                               Field<&BuilderConfig::Image>("Image"),
                                                                               Field<&BuilderConfig::Jobs>("Jobs"),
                                                                           });
  static const RecordDesc desc = gcfgenv::Record<Record>({
      Section<&Record::Server>("Server", serverDesc()),
      Section<&Record::OpenIDConnect>("OpenIDConnect", oidcDesc()),
      Subsections<&Record::FileStorage>("FileStorage", file),
      Section<&Record::Default_Builder>("Default_Builder", builder),
      Subsections<&Record::Builder>("Builder", builder),
  });
  return desc;
}

}  // namespace gcfgenv::testing
