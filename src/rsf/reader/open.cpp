#include "rsf/reader/open.hpp"

namespace rsf {

core::Result<SnapshotReaderSettings> OpenSnapshotFile(const std::filesystem::path& path,
                                                      std::string_view index_key, rsfformat::Naming naming) {
  SnapshotReaderSettings settings;
  CORE_ASSIGN_OR_RETURN(settings.file, rsfformat::MappedFile::Open(path, naming));
  if (!index_key.empty()) {
    IndexRequest request{&settings.Index.emplace(), {}, 0};
    CORE_TRY(BuildIndex(settings.file, request, index_key));
  }
  if (!settings.file.bytes().empty()) {
    rsfformat::ByteSource header(settings.file.bytes(), 0, settings.file.name());
    CORE_TRY(settings.reader.ReadIndex(header));
  }
  return settings;
}

}  // namespace rsf
