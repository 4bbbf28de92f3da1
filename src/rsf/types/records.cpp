#include "rsf/types/records.hpp"

namespace rsftypes {

void NormalizeReldates(std::vector<FullPackageRecordPyPI>& records) {
  for (FullPackageRecordPyPI& record : records) {
    for (FullManifestSnapshotPyPI& snapshot : record.Snapshots) {
      if (snapshot.ReleaseDate.empty()) {
        snapshot.ReleaseDate = "\xFF\xFF";
      }
    }
  }
}

}  // namespace rsftypes
