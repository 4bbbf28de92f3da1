/*
 * Tests DirectoryStorageServer against a fresh directory for each test. They cover a round trip
 * with owner-only modes and a failing resolver that leaves the earlier item and no temporary file
 * behind. They also check that names reaching outside the root are refused.
 */
#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "services/storage/storage_server.hpp"

namespace virizador {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsErrorWith;
using ::testing::HasSubstr;

class DirectoryStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a root named after it, removed first so that a rerun starts empty. The
    // storage creates the root itself on the first Put.
    root_ = fs::path(::testing::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
  }
  fs::path root_;
};

std::string readAll(std::istream& in) {
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(DirectoryStorageTest, PutThenGetWithOwnerOnlyModes) {
  DirectoryStorageServer storage(root_.string());
  auto missing = storage.Get("encryption", "k.key");
  ASSERT_OK(missing);
  EXPECT_FALSE(missing->found);

  ASSERT_OK(storage.Put([](std::ostream& out) -> core::Status { out << "content"; return {}; }, "encryption", "k.key"));
  auto item = storage.Get("encryption", "k.key");
  ASSERT_OK(item);
  ASSERT_TRUE(item->found);
  EXPECT_EQ(item->size, 7);
  EXPECT_EQ(readAll(*item->reader), "content");
  // mkstemp makes the file 0600 and Put sets the directory it created to 0700.
  EXPECT_EQ(fs::status(root_ / "encryption" / "k.key").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(root_ / "encryption").permissions(), fs::perms::owner_all);
}

TEST_F(DirectoryStorageTest, FailedResolverKeepsTheStoredItem) {
  DirectoryStorageServer storage(root_.string());
  ASSERT_OK(storage.Put([](std::ostream& out) -> core::Status { out << "old"; return {}; }, "d", "a"));
  EXPECT_THAT(storage.Put(
                  [](std::ostream& out) -> core::Status {
                    out << "partial";
                    return core::fail("copy failed");
                  },
                  "d", "a"),
              IsErrorWith("copy failed"));
  auto item = storage.Get("d", "a");
  ASSERT_OK(item);
  EXPECT_EQ(readAll(*item->reader), "old");
  // Only the item itself is left, because the temporary file from the failed Put was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "d"), fs::directory_iterator()), 1);
}

TEST_F(DirectoryStorageTest, RefusesNamesThatLeaveTheRoot) {
  DirectoryStorageServer storage(root_.string());
  // ".." is refused before the filesystem is touched, and the message quotes the name.
  EXPECT_THAT(storage.Get("..", "a"), IsErrorWith("invalid storage directory \"..\""));
  EXPECT_THAT(storage.Put([](std::ostream&) -> core::Status { return {}; }, "d", "../a"),
              IsErrorWith(HasSubstr("invalid storage address")));
}

}  // namespace
}  // namespace virizador
