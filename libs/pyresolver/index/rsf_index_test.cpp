/*
 * Tests RSFIndex against a small snapshot that SetUp writes to a temporary directory. The snapshot
 * holds projects whose stored keys overlap as versions, a project with no data, and one with an
 * unparseable requirement and Requires-Python clause. Each release carries its own key in its
 * Requires-Python text, so a test can tell which stored record Metadata served. The cases cover
 * equality classes, parsed metadata and the error paths.
 */
#include "pyresolver/index/rsf_index.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/testing/matchers.hpp"
#include "pyresolver/testing/snapshot_builder.hpp"

namespace pyresolver::index {
namespace {

using namespace core::testing;  // NOLINT(google-build-using-namespace)

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Release;
namespace version = pypkg::version;

version::Version V(std::string_view text) {
  auto v = version::Parse(text);
  EXPECT_OK(v);
  return *v;
}

std::vector<std::string> texts(const std::vector<version::Version>& versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.String());
  return out;
}

// Each release is told apart by its Requires-Python text, which holds its key.
Release tagged(std::string key) {
  // servedKey strips the two-character "==" prefix to recover the key.
  return Release{.requires_python = "==" + key};
}

class RSFIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_);
    // Builds one project's body, with one tagged release per key.
    const auto project = [](std::vector<std::string> keys) {
      std::map<std::string, Release> versions;
      for (const std::string& key : keys) versions[key] = tagged(key);
      return "\x02" + testing::Body(versions);
    };
    // Version 1.0 has a requirement line that does not parse; 2.0 has a Requires-Python clause
    // that does not parse and a mixed-case extra.
    std::map<std::string, Release> broken{
        {"1.0", Release{.requires_dist = {"ok>=1", "bad (>="}}},
        {"2.0", Release{.requires_dist = {"ok>=1"}, .requires_python = ">=3.8,<", .extras = {"Fancy_Extra"}}},
    };
    // merged holds two keys equal as versions (1.0 and 1.0.0), another version and a non-version
    // key. rc-alone holds one non-canonical key, rc-both holds both spellings of one version, and
    // empty holds no body.
    ASSERT_OK(testing::WriteSnapshot(
        dir_ / "pypi.rsf",
        {
            {"merged", project({"1.0", "1.0.0", "2.0.0", "word"}), testing::DepsDict({}, ""), ""},
            {"rc-alone", project({"1.0.0-rc1"}), "", ""},
            {"rc-both", project({"1.0.0-rc1", "1.0.0rc1"}), "", ""},
            {"empty", "", "", ""},
            {"broken", "\x02" + testing::Body(broken), "", ""},
        }));
    auto file = pypirsf::File::Open(dir_ / "pypi.rsf");
    ASSERT_OK(file);
    file_ = *std::move(file);
    // With an empty origin, error messages should read 'index "rsf"'.
    auto index = RSFIndex::New(file_.get(), "");
    ASSERT_OK(index);
    index_ = *std::move(index);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The key whose data Metadata served.
  std::string servedKey(const std::string& name, std::string_view v) {
    auto meta = index_->Metadata(ctx_, name, V(v));
    EXPECT_OK(meta);
    // Returns an empty string when Metadata fails, so the caller's equality check fails as well.
    return meta ? meta->RequiresPythonRaw.substr(2) : "";
  }

  std::filesystem::path dir_ = std::filesystem::path(::testing::TempDir()) / "rsf_index_test";
  std::unique_ptr<pypirsf::File> file_;
  std::unique_ptr<RSFIndex> index_;
  context::Context ctx_;
};

TEST_F(RSFIndexTest, EqualityClassesAndStoredKeys) {
  // 1.0 and 1.0.0 collapse into one class represented by "1.0", and the key "word" is left out
  // because it is not a version.
  EXPECT_THAT(index_->Versions(ctx_, "merged"),
              IsOkAndHolds(::testing::ResultOf(texts, ElementsAre("1.0", "2.0.0"))));
  // An exact stored key is served as is, even when it is not the class representative.
  EXPECT_EQ(servedKey("merged", "1.0.0"), "1.0.0");
  EXPECT_EQ(servedKey("merged", "1.0"), "1.0");
  // 1.00 is served the record of the class representative, 1.0.
  EXPECT_EQ(servedKey("merged", "1.00"), "1.0");
  // 2 has no stored key and no alias, so it reaches 2.0.0 through the class search.
  EXPECT_EQ(servedKey("merged", "2"), "2.0.0");
  auto two = index_->Metadata(ctx_, "merged", V("2"));
  ASSERT_OK(two);
  // The returned metadata carries the version asked for, not the version text of the stored key.
  EXPECT_EQ(two->Version.String(), "2");
  EXPECT_EQ(two->Name, "merged");
  EXPECT_EQ(two->Origin, "rsf");
  EXPECT_THAT(index_->UnparseableVersionKeys(ctx_, "merged"), IsOkAndHolds(ElementsAre("word")));

  EXPECT_THAT(index_->Versions(ctx_, "rc-alone"),
              IsOkAndHolds(::testing::ResultOf(texts, ElementsAre("1.0.0rc1"))));
  // The non-canonical key is reached through the alias table.
  EXPECT_EQ(servedKey("rc-alone", "1.0.0rc1"), "1.0.0-rc1");
  // With both spellings stored, the canonical key 1.0.0rc1 represents the class.
  EXPECT_EQ(servedKey("rc-both", "1.0.0-rc1"), "1.0.0rc1");

  EXPECT_THAT(index_->Versions(ctx_, "empty"), IsOkAndHolds(IsEmpty()));
  // A project with no keys lists no versions and has metadata for none.
  EXPECT_THAT(index_->Metadata(ctx_, "empty", V("1")), IsError(ErrMetadataUnavailable()));
  EXPECT_THAT(index_->Metadata(ctx_, "merged", V("3")),
              IsErrorWith("index \"rsf\": \"merged\" 3: metadata unavailable"));
}

TEST_F(RSFIndexTest, ParsedMetadata) {
  auto meta = index_->Metadata(ctx_, "broken", V("2.0"));
  ASSERT_OK(meta);
  EXPECT_THAT(meta->ProvidesExtra, ElementsAre("fancy-extra"));
  // The unreadable clause is flagged, its raw text kept, and treated as no restriction, so even
  // 2.7 is supported.
  EXPECT_TRUE(meta->RequiresPythonUnreadable);
  EXPECT_EQ(meta->RequiresPythonRaw, ">=3.8,<");
  EXPECT_TRUE(meta->SupportsPython(V("2.7")));
  ASSERT_EQ(meta->RequiresDist.size(), 1u);
  EXPECT_EQ(meta->RequiresDist[0].Name, "ok");

  // Runs twice, so the second call goes through the cached failure and must give the same error.
  for (int call = 0; call < 2; ++call) {
    auto unusable = index_->Metadata(ctx_, "broken", V("1.0"));
    EXPECT_THAT(unusable,
                IsErrorWith(HasSubstr(
                    "index \"rsf\": \"broken\" 1.0: parsing requirement \"bad (>=\": metadata unusable: ")));
    EXPECT_THAT(unusable, IsError(ErrMetadataUnusable()));
    // The error matches both the sentinel and the requirement parser's cause.
    EXPECT_THAT(unusable, IsError(pypkg::requirement::ErrInvalidRequirement()));
  }
}

TEST_F(RSFIndexTest, Failures) {
  EXPECT_THAT(index_->Versions(ctx_, "nope"), IsErrorWith("index \"rsf\": \"nope\": package not found"));
  EXPECT_THAT(index_->Versions(ctx_, "nope"), IsError(ErrPackageNotFound()));
  // A default-constructed version is rejected before the package is looked up.
  EXPECT_THAT(index_->Metadata(ctx_, "merged", version::Version()),
              IsErrorWith("Metadata(\"merged\"): version is uninitialized (the zero value); pass a version "
                          "obtained from Versions or version.Parse"));
  EXPECT_THAT(index_->Files(ctx_, "merged", version::Version()), IsErrorWith(HasSubstr("Files(\"merged\")")));
  EXPECT_THAT(index_->Files(ctx_, "merged", V("1.0")), IsError(ErrDistributionFilesUnavailable()));
  EXPECT_THAT(RSFIndex::New(nullptr, "x"), IsErrorWith("index: NewRSFIndex requires a non-nil file"));
  std::stop_source stop;
  stop.request_stop();
  // A context whose stop was requested makes Versions fail with the cancellation error.
  EXPECT_THAT(index_->Versions(context::Context(stop.get_token()), "merged"),
              IsError(context::ErrCanceled()));
  EXPECT_FALSE(index_->WheelTagsComplete());
  // The free function reaches the capability through the dynamic_cast probe.
  EXPECT_FALSE(YanksCaptured(*index_));
}

}  // namespace
}  // namespace pyresolver::index
