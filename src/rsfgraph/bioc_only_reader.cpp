#include "internal/bioc_only_reader.hpp"

namespace rsfgraph::internal {

namespace {

// Pulls the wrapped stream and passes on the records of "bioc". The stream is
// pulled on the consumer's thread, so a consumer that stops leaves nothing
// behind; errors pass through unchanged.
class BiocOnly final : public rsf::ValueSource<rsf::WithSnapshot> {
 public:
  explicit BiocOnly(rsf::Stream<rsf::WithSnapshot> wrapped) : wrapped_(std::move(wrapped)) {}

  core::Result<rsf::WithSnapshot*> Produce() override {
    while (rsf::WithSnapshot* value = wrapped_.Next()) {
      if (value->Package.BiocRepo == "bioc") return value;
    }
    if (!wrapped_.Err()) return std::unexpected(wrapped_.Err().error());
    return nullptr;
  }

 private:
  rsf::Stream<rsf::WithSnapshot> wrapped_;
};

}  // namespace

rsf::Stream<rsf::WithSnapshot> biocOnlyReader::PackagesAllSnapshots(std::uint64_t source_id) {
  return rsf::Stream<rsf::WithSnapshot>(std::make_unique<BiocOnly>(wrapped_.PackagesAllSnapshots(source_id)),
                                        wrapped_.Done());
}

}  // namespace rsfgraph::internal
