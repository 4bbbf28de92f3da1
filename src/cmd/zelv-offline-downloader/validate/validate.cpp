/*
 * Presence, checksum and distribution-data checks shared by the validate commands. Each returns an
 * empty status when its check passes and otherwise a failure naming the path; validateDir and
 * validateFile share one stat call and differ only in the word their message uses.
 */
#include "cmd/zelv-offline-downloader/validate/validate.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "core/file.hpp"
#include "jsondec/jsondec.hpp"

namespace cmd {
namespace {

core::Status validatePresent(const std::string& path, std::string_view what) {
  struct stat info {};
  // stat follows symbolic links, so a link whose target is gone gives ENOENT and counts as
  // missing.
  if (::stat(path.c_str(), &info) == 0) {
    return {};
  }
  if (errno == ENOENT) {
    return core::fail("could not find {} at destination: {}", what, path);
  }
  // Any other errno, such as a permission failure, is returned as a system error instead of as
  // missing.
  return core::fail(getter::SystemError("stat", path, errno));
}

}  // namespace

const core::Error& ErrDestinationIncomplete() {
  // Built once on the first call and returned by reference, so every caller gets the same object.
  static const core::Error err("specified destination does not contain all necessary snapshots or directories for KWY");
  return err;
}

core::Status validateDir(const std::string& path) {
  return validatePresent(path, "directory");
}

core::Status validateFile(const std::string& path) {
  return validatePresent(path, "file");
}

core::Status validateChecksum(const std::string& path) {
  // For "rsf/3.20.20240401.rsf" the sidecar is "rsf/3.20.20240401.rsf.sha256.txt".
  const std::string sidecar = path + ".sha256.txt";
  CORE_ASSIGN_OR_RETURN(const std::string digest, readSha256Sidecar(sidecar));
  CORE_ASSIGN_OR_RETURN(const bool matches, verifyLocalRSF(path, digest));
  if (!matches) return core::fail("{} does not match its checksum sidecar {}", path, sidecar);
  return {};
}

core::Status validateDistros(const std::string& destination, const std::string& schema) {
  const std::filesystem::path dir = std::filesystem::path(destination) / "distros" / schema;
  CORE_TRY(validateDir(dir.string()));
  // The parsed value is thrown away; what matters is only that distros.json reads within
  // kMaxDocumentBytes and parses as JSON.
  CORE_TRY(core::read_document(dir / "distros.json", kMaxDocumentBytes,
                               [](std::string_view text) { return jsondec::Parse(text); }));
  return {};
}

}  // namespace cmd
