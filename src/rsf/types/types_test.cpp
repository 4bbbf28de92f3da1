#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "rsf/types/details.hpp"
#include "rsf/types/license_value.hpp"
#include "rsf/types/reader_type.hpp"
#include "rsf/types/short_description.hpp"
#include "rsf/types/snippet.hpp"
#include "slog/logger.hpp"

namespace rsftypes {
namespace {

// Collects the messages of the records logged while it is the default.
class Capture final : public slog::Handler {
 public:
  bool Enabled(const slog::Context&, slog::Level) const override { return true; }
  core::Status Handle(const slog::Context&, const slog::Record& record) const override {
    std::lock_guard lock(mu_);
    messages_.push_back(record.message);
    return {};
  }
  std::shared_ptr<const slog::Handler> WithAttrs(std::vector<slog::Attr>) const override {
    return shared_from_this();
  }
  std::shared_ptr<const slog::Handler> WithGroup(std::string_view) const override {
    return shared_from_this();
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> messages_;
};

TEST(CheckpointPackageSnippet, IdAndFilterVersion) {
  CheckpointPackageSnippet snippet;
  snippet.Name = "pkg";
  snippet.Version = "0.9-10.1";
  EXPECT_EQ(snippet.Id(), "pkg_0.9-10.1");
  snippet.Path = "src/x.tar.gz";
  EXPECT_EQ(snippet.Id(), "pkg_0.9-10.1src/x.tar.gz");
  snippet.DbId = 7;
  EXPECT_EQ(snippet.Id(), "7");
  EXPECT_EQ(snippet.GetFilterVersion(), "0.9.10.1");
}

TEST(CheckpointPackageSnippet, JSONLeavesOutEmptyOptionalKeys) {
  CheckpointPackageSnippet snippet;
  snippet.Summary = "S";
  snippet.Version = "1.0";
  EXPECT_EQ(jsonenc::encode(snippet.ToJSON()),
            R"({"s":"S","db_id":0,"name":"","v":"1.0","sha_original":"","sha_rewritten":"","fsh":"",)"
            R"("tran_create":0,"tran_delete":0,"tran_archive":0,"readme_data":"","fsd":""})");
  snippet.Archived = true;
  snippet.RDep = "R (>= 4.0)";
  snippet.Path = "p";
  snippet.TranDelete = 3;
  snippet.Snapshots = SnapshotAvailability{"20240101", "20240301", ""};
  const std::string json = jsonenc::encode(snippet.ToJSON());
  EXPECT_THAT(json, ::testing::HasSubstr(R"("archived":true,"v":"1.0")"));
  EXPECT_THAT(json, ::testing::HasSubstr(
                        R"("snapshots":{"starting_snapshot":"20240101","latest_snapshot":"20240301"})"));

  CheckpointPackageSnippet read;
  ASSERT_TRUE(read.UnmarshalJSON(nlohmann::json::parse(json)).has_value());
  EXPECT_EQ(read, snippet);
  EXPECT_FALSE(read.UnmarshalJSON(nlohmann::json::parse(R"({"db_id":"7"})")).has_value());
  EXPECT_EQ(read, snippet) << "a failed read changes nothing";
}

TEST(CheckpointSnapshotDetails, ReadsAndWritesTheDocument) {
  auto details = ParseSnapshotDetails(
      R"({"NAME":"A3","Current":[{"sha256sum":"aa","Size":12,"raw_desc":"Package: A3\nVersion: 1.0-2\n","extra":1}],)"
      R"("Archived":null})");
  ASSERT_TRUE(details.has_value()) << details.error().message();
  EXPECT_EQ(details->Name, "A3") << "names match ignoring case";
  ASSERT_EQ(details->Current.size(), 1u);
  EXPECT_EQ(details->Current[0].SizeOriginal, 12);
  EXPECT_EQ(details->Current[0].GetFilterVersion(), "1.0.2");
  EXPECT_TRUE(details->Archived.empty());
  EXPECT_EQ(
      jsonenc::encode(details->ToJSON()),
      R"({"name":"A3","Current":[{"sha256sum":"aa","sha256sum_rewritten":"","size":12,"size_rewritten":0,)"
      R"("raw_desc":"Package: A3\nVersion: 1.0-2\n"}],"Archived":[]})");
  EXPECT_FALSE(ParseSnapshotDetails(R"({"Current":{}})").has_value());
  EXPECT_FALSE(ParseSnapshotDetails("{").has_value());
}

TEST(CheckpointPackageDetails, FilterVersionLogsUnreadableDescriptions) {
  auto capture = std::make_shared<Capture>();
  const slog::Logger saved = slog::Default();
  slog::SetDefault(slog::Logger(capture));
  CheckpointPackageDetails empty;
  EXPECT_EQ(empty.GetFilterVersion(), "");
  CheckpointPackageDetails no_version;
  no_version.RawDescription = "Package: x\n";
  EXPECT_EQ(no_version.GetFilterVersion(), "");
  slog::SetDefault(saved);
  EXPECT_EQ(capture->messages(),
            std::vector<std::string>{"Error unmarshalling current description for package"});
}

TEST(ShortDescription, CleanUnmarshalCutsTrailingLineBreaks) {
  ShortDescription description;
  description.Title = "kept";
  ASSERT_TRUE(
      description.CleanUnmarshal("Depends: a,\n  b\nLicense: GPL-2 | MIT\nOS_type: unix\n").has_value());
  EXPECT_EQ(description.Depends, "a,\n b");
  EXPECT_EQ(description.OSType, "unix");
  EXPECT_EQ(description.Title, "kept") << "absent keys keep their value";
  EXPECT_EQ(description.GetLicenses(), (std::vector<std::string>{"GPL-2", "MIT"}));
  EXPECT_FALSE(description.CleanUnmarshal("no colon\n").has_value());
  EXPECT_EQ(description.Depends, "a,\n b");
  for (const char* license : {"|", ""}) {
    description.License = license;
    EXPECT_EQ(description.GetLicenses(), std::vector<std::string>{"UNKNOWN"});
  }
}

TEST(ReaderType, Names) {
  EXPECT_EQ(Name(ReaderType::PyPI), "PyPI");
  EXPECT_EQ(Name(ReaderType::CRAN), "CRAN");
  EXPECT_EQ(Name(ReaderType::CRAN_Files), "CRAN_Files");
  EXPECT_EQ(Name(ReaderType::Bioconductor), "Bioconductor");
  for (const int other : {0, 5, -1}) EXPECT_EQ(Name(static_cast<ReaderType>(other)), "Unknown");
}

TEST(LicenseValue, OnlyKindZeroApplies) {
  LicenseValue value{0, {"MIT License", "BSD"}, {"MIT", "BSD-3-Clause"}};
  EXPECT_EQ(value.DisplayString(), "MIT License, BSD");
  EXPECT_EQ(value.SPDXTypes(), (std::vector<std::string>{"MIT", "BSD-3-Clause"}));
  value.Kind = 2;
  EXPECT_EQ(value.DisplayString(), "");
  EXPECT_TRUE(value.DisplayNames().empty());
  EXPECT_TRUE(value.SPDXTypes().empty());
}

}  // namespace
}  // namespace rsftypes
