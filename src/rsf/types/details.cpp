#include "rsf/types/details.hpp"

#include "dcf/dcf.hpp"
#include "jsondec/jsondec.hpp"
#include "rsf/types/sanitize.hpp"
#include "slog/logger.hpp"

namespace rsftypes {

std::string CheckpointPackageDetails::GetFilterVersion() const {
  DescriptionVersion description;
  if (auto read = description.UnmarshalDCF(RawDescription); !read) {
    slog::Default().Error("Error unmarshalling current description for package", "error",
                          read.error().message());
  }
  return SanitizeCranVersion(description.Version);
}

jsonenc::Value CheckpointPackageDetails::ToJSON() const {
  jsonenc::Value out = jsonenc::Value::object();
  out["sha256sum"] = Sha256Sum;
  out["sha256sum_rewritten"] = Sha256SumRewritten;
  out["size"] = SizeOriginal;
  out["size_rewritten"] = SizeRewritten;
  out["raw_desc"] = RawDescription;
  if (!ReadmeType.empty()) out["readme_type"] = ReadmeType;
  if (!Readme.empty()) out["readme"] = Readme;
  return out;
}

core::Status CheckpointPackageDetails::UnmarshalJSON(const nlohmann::json& value) {
  using jsondec::Get;
  if (auto object = jsondec::ExpectObject(value, "CheckpointPackageDetails"); !object) return object;
  CheckpointPackageDetails read = *this;
  for (auto status :
       {Get(value, "sha256sum", read.Sha256Sum), Get(value, "sha256sum_rewritten", read.Sha256SumRewritten),
        Get(value, "size", read.SizeOriginal), Get(value, "size_rewritten", read.SizeRewritten),
        Get(value, "raw_desc", read.RawDescription), Get(value, "readme_type", read.ReadmeType),
        Get(value, "readme", read.Readme)}) {
    if (!status) return status;
  }
  *this = std::move(read);
  return {};
}

jsonenc::Value CheckpointSnapshotDetails::ToJSON() const {
  const auto list = [](const std::vector<CheckpointPackageDetails>& details) {
    jsonenc::Value out = jsonenc::Value::array();
    for (const CheckpointPackageDetails& d : details) out.push_back(d.ToJSON());
    return out;
  };
  jsonenc::Value out = jsonenc::Value::object();
  out["name"] = Name;
  out["Current"] = list(Current);
  out["Archived"] = list(Archived);
  return out;
}

core::Status CheckpointSnapshotDetails::UnmarshalJSON(const nlohmann::json& value) {
  if (auto object = jsondec::ExpectObject(value, "CheckpointSnapshotDetails"); !object) return object;
  CheckpointSnapshotDetails read = *this;
  const auto details = [](const nlohmann::json& item, CheckpointPackageDetails& out) {
    return out.UnmarshalJSON(item);
  };
  for (auto status :
       {jsondec::Get(value, "name", read.Name), jsondec::GetList(value, "Current", read.Current, details),
        jsondec::GetList(value, "Archived", read.Archived, details)}) {
    if (!status) return status;
  }
  *this = std::move(read);
  return {};
}

core::Result<CheckpointSnapshotDetails> ParseSnapshotDetails(std::string_view json) {
  auto value = jsondec::Parse(json);
  if (!value) return std::unexpected(value.error());
  CheckpointSnapshotDetails details;
  if (auto read = details.UnmarshalJSON(*value); !read) return std::unexpected(read.error());
  return details;
}

core::Status DescriptionVersion::UnmarshalDCF(std::string_view text) {
  auto paragraph = dcf::ReadParagraph(text);
  if (!paragraph) return std::unexpected(paragraph.error());
  if (const std::string* version = paragraph->Find("Version")) {
    Version = *version;
  }
  return {};
}

}  // namespace rsftypes
