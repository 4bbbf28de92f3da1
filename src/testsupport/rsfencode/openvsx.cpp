/*
 * Describes the OpenVSX manifest record for rsfencode as nested field lists: a record holds its
 * versions and its snapshot states, and each version holds its per-platform builds. The order of
 * the fields is the order in which Encode writes their entries and values, so reordering them
 * changes the encoded bytes. Fields given only a name take FieldSpec's default type.
 */
#include "testsupport/rsfencode/openvsx.hpp"

namespace rsfencode {

Schema OpenVSXSchema() {
  // One build of a version for one platform, with its digest and size.
  const Schema builds = {{"platform"}, {"sha256"}, {"size", Type::kInt}};
  // A record's state at one checkpoint.
  const Schema snapshots = {{"checkpoint"}, {"deleted", Type::kBool}, {"version"}};
  const Schema versions = {{"version"},
                           {"timestamp_micro", Type::kInt},
                           {"pre_release", Type::kBool},
                           {"engines"},
                           {"dependencies", Type::kStrings},
                           {"bundled_extensions", Type::kStrings},
                           {"gallery_color"},
                           {"gallery_theme"},
                           {"sponsor_link"},
                           {"localized_languages", Type::kStrings},
                           {"platforms", Type::kRecords, builds},
                           {"engines_quorlin"}};
  return {{"id"},
          {"namespace"},
          {"name"},
          {"public_id"},
          {"display_name"},
          {"description"},
          {"license"},
          {"verified", Type::kBool},
          {"deprecated", Type::kBool},
          {"extension_kind", Type::kStrings},
          {"categories", Type::kStrings},
          {"tags", Type::kStrings},
          {"latest_version"},
          {"latest_timestamp_micro", Type::kInt},
          {"state_checksum"},
          {"icon"},
          {"readme_name"},
          {"changelog_name"},
          {"license_name"},
          {"homepage"},
          {"repository"},
          {"bugs"},
          {"publisher_display_name"},
          {"publisher_id"},
          {"versions", Type::kRecords, versions},
          {"snapshots", Type::kRecords, snapshots},
          {"average_rating", Type::kFloat},
          {"review_count", Type::kInt},
          {"download_count", Type::kInt},
          {"preview", Type::kBool}};
}

}  // namespace rsfencode
