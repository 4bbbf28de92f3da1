#include "rsf/reader/reader_state.hpp"

#include <utility>

#include "rsf/reader/matcher.hpp"

namespace rsf {

core::Status ReaderState::Init(SnapshotReaderSettings& settings, rsftypes::ReaderType type) {
  CORE_TRY(CheckPublishDelay(settings.snapshot, settings.delay, type));
  file = std::move(settings.file);
  fields = std::move(settings.reader);
  buf = rsfformat::ByteSource(file.bytes(), 0, file.name());
  CORE_TRY(buf.Seek(fields.Pos()));
  index = std::move(settings.Index);
  sha256 = std::move(settings.sha256);
  snapshot = std::move(settings.snapshot);
  pin = std::move(settings.pin);
  delay = settings.delay;
  cache = std::move(settings.cache);
  return {};
}

}  // namespace rsf
