/*
 * Decodes the mirror's checkpoint index JSON into a CheckpointIndex, failing on text that does not
 * parse or a document that is not an object.
 */
#include "openvsx/models/checkpoint_index.hpp"

#include "jsondec/jsondec.hpp"

namespace models {

core::Result<CheckpointIndex> DecodeCheckpointIndex(std::string_view json) {
  CORE_ASSIGN_OR_RETURN(const jsondec::Json document, jsondec::Parse(json));
  CORE_TRY(jsondec::ExpectObject(document, "CheckpointIndex"));
  CheckpointIndex index;
  // A missing member leaves its field at the default, as the test's {} case shows with an empty
  // Latest.
  CORE_TRY(jsondec::Get(document, "latest", index.Latest));
  CORE_TRY(jsondec::Get(document, "checkpoints", index.Checkpoints));
  return index;
}

}  // namespace models
