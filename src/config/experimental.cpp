/*
 * Derives everything known about experimental features from the ExperimentalConfig descriptor.
 * Each boolean field is one feature, its snake-cased name is the key, and its name, help and
 * private tags supply what is shown. featureMetas and seedValues take any descriptor and record,
 * so tests can pass their own. The ExperimentalConfig methods pass the built-in descriptor and
 * this object.
 */
#include "config/experimental.hpp"

#include "internal/descriptors.hpp"
#include "internal/experimental.hpp"
#include "internal/key_desc.hpp"

namespace config {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// A field counts as boolean when its ops are the very table OpsFor<bool>() returns; every function
// below skips other field types.
bool isBoolean(const gcfgenv::FieldDesc& field) { return field.ops == &gcfgenv::OpsFor<bool>(); }

}  // namespace

const gcfgenv::StructDesc& experimentalConfigDesc() {
  using Section = ExperimentalConfig;
  // Built once, on first call, and shared by every caller. CONFIG_KEY attaches the help text, and
  // the With tags supply the shown name and the private flag.
  static const gcfgenv::StructDesc desc = gcfgenv::Struct<Section>(
      "ExperimentalConfig",
      {
          CONFIG_KEY(PackageVulnerabilities,
                     "turns on refreshing the collection and e-mailing affected people from the "
                     "package-vulnerability screens; while off, data already collected stays readable and deletable",
                     kInternal)
              .With("name", "Package Vulnerabilities")
              .With("private", "true"),
          CONFIG_KEY(PackageRequests,
                     "lets users request packages for curated sources and reviewers approve or deny them; while "
                     "off, users cannot submit, edit, review or comment, existing requests stay readable and can "
                     "be withdrawn",
                     kInternal)
              .With("name", "Package Requests"),
      });
  return desc;
}

// An underscore goes before an uppercase letter only when the previous character is not uppercase,
// so runs of capitals stay together: "ServerURL" gives "server_url" and "HTTPCache" gives
// "httpcache".
std::string snakeCase(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!isUpper(c)) {
      out += c;
      continue;
    }
    if (i > 0 && !isUpper(name[i - 1])) {
      out += '_';
    }
    out += static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Same split rule as snakeCase, but it inserts a space and keeps case: "ServerURL" gives "Server
// URL".
std::string humanizeFieldName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i > 0 && isUpper(name[i]) && !isUpper(name[i - 1])) {
      out += ' ';
    }
    out += name[i];
  }
  return out;
}

// A name tag wins over the humanised field name, and Private is true only when the private tag is
// exactly "true".
std::vector<ExperimentalFeatureMeta> featureMetas(const gcfgenv::StructDesc& desc) {
  std::vector<ExperimentalFeatureMeta> metas;
  for (const gcfgenv::FieldDesc& field : desc.fields) {
    if (!isBoolean(field)) {
      continue;
    }
    const std::string_view name = field.TagValue("name").value_or("");
    metas.push_back(ExperimentalFeatureMeta{
        .Key = snakeCase(field.name),
        .Name = name.empty() ? humanizeFieldName(field.name) : std::string(name),
        .Description = std::string(field.TagValue(kHelpTag).value_or("")),
        .Private = field.TagValue("private") == "true",
    });
  }
  return metas;
}

// std::map orders entries by key, not by field order; if two fields snake-case to the same key,
// emplace keeps the first one's value.
std::map<ExperimentalFeature, bool> seedValues(const gcfgenv::StructDesc& desc, const void* record) {
  std::map<ExperimentalFeature, bool> values;
  for (const gcfgenv::FieldDesc& field : desc.fields) {
    if (isBoolean(field)) {
      values.emplace(snakeCase(field.name), field.In<bool>(record));
    }
  }
  return values;
}

// A linear scan with a case-sensitive comparison, so "Package_Requests" finds nothing and gives
// false.
bool ExperimentalConfig::IsEnabled(std::string_view feature) const {
  for (const gcfgenv::FieldDesc& field : experimentalConfigDesc().fields) {
    if (isBoolean(field) && snakeCase(field.name) == feature) {
      return field.In<bool>(this);
    }
  }
  return false;
}

std::vector<ExperimentalFeatureMeta> ExperimentalConfig::FeatureMetas() const {
  return featureMetas(experimentalConfigDesc());
}

std::map<ExperimentalFeature, bool> ExperimentalConfig::SeedValues() const {
  return seedValues(experimentalConfigDesc(), this);
}

}  // namespace config
