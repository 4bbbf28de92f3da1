#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/experimental.hpp"
#include "gcfgenv/schema.hpp"

namespace config {

// "PackageRequests" as "package_requests": an upper-case letter becomes lower
// case, after "_" unless it is first or follows another upper-case letter.
std::string snakeCase(std::string_view name);

// "PackageRequests" as "Package Requests": a blank before each upper-case letter
// that is not first and does not follow another.
std::string humanizeFieldName(std::string_view name);

// The features of a structure's boolean fields: key, "name" tag (else the
// humanised name), "help" tag and "private" tag.
std::vector<ExperimentalFeatureMeta> featureMetas(const gcfgenv::StructDesc& desc);

// Each boolean field's key with its value in `record`.
std::map<ExperimentalFeature, bool> seedValues(const gcfgenv::StructDesc& desc, const void* record);

}  // namespace config
