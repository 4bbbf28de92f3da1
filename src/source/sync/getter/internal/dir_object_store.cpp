#include "internal/dir_object_store.hpp"

#include <fmt/format.h>

#include "testsupport/files.hpp"
#include "util/hash.hpp"

namespace syncgetter::internal {

core::Result<std::filesystem::path> DirObjectStore::locate(const std::string& bucket, const std::string& key,
                                                           std::string_view missing) const {
  if (bucket.empty() || !std::filesystem::is_directory(root_ / bucket)) {
    return core::fail("AccessDenied: Access Denied for bucket {}", bucket);
  }
  const std::filesystem::path relative = std::filesystem::path(key).lexically_normal();
  const std::filesystem::path file = root_ / bucket / relative;
  if (key.empty() || relative.is_absolute() || *relative.begin() == ".." ||
      !std::filesystem::is_regular_file(file)) {
    return core::fail("{}: the object {} does not exist", missing, key);
  }
  return file;
}

core::Result<ObjectInfo> DirObjectStore::HeadObject(const context::Context&, const std::string& bucket,
                                                    const std::string& key) {
  CORE_ASSIGN_OR_RETURN(const std::filesystem::path file, locate(bucket, key, "NotFound"));
  CORE_ASSIGN_OR_RETURN(const util::Md5Digest digest, util::ComputeMd5(file));
  const auto modified = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file));
  return ObjectInfo{
      .content_length = static_cast<std::int64_t>(std::filesystem::file_size(file)),
      .etag = fmt::format("\"{:02x}\"", fmt::join(digest, "")),
      .last_modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(modified)};
}

core::Result<Object> DirObjectStore::GetObject(const context::Context& ctx, const std::string& bucket,
                                               const std::string& key) {
  auto missingAsNoSuchKey = locate(bucket, key, "NoSuchKey");
  if (!missingAsNoSuchKey) {
    return std::unexpected(std::move(missingAsNoSuchKey).error());
  }
  CORE_ASSIGN_OR_RETURN(ObjectInfo info, HeadObject(ctx, bucket, key));
  return Object{.info = std::move(info),
                .body = std::make_unique<bytestream::BytesReader>(testsupport::ReadFile(*missingAsNoSuchKey))};
}

}  // namespace syncgetter::internal
