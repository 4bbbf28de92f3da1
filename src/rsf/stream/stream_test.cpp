#include "rsf/stream/stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>

#include "core/testing/matchers.hpp"
#include "rsf/stream/parallel_source.hpp"

namespace rsf {
namespace {

using core::testing::IsError;
using core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::Pointee;

// Counts up to `end`, then ends with `err` (if any).
class Counter final : public ValueSource<int> {
 public:
  Counter(int end, std::optional<core::Error> err = std::nullopt) : end_(end), err_(std::move(err)) {}
  core::Result<int*> Produce() override {
    if (next_ < end_) {
      current_ = next_++;
      return &current_;
    }
    if (err_) return std::unexpected(*err_);
    return nullptr;
  }

 private:
  int current_ = 0;
  int next_ = 0;
  int end_;
  std::optional<core::Error> err_;
};

std::vector<int> Drain(Stream<int>& stream) {
  std::vector<int> values;
  while (auto value = stream.Next()) values.push_back(*value);
  return values;
}

TEST(Stream, ValuesThenAtMostOneError) {
  Stream<int> plain(std::make_unique<Counter>(3), {});
  EXPECT_THAT(Drain(plain), ElementsAre(0, 1, 2));
  EXPECT_OK(plain.Err());
  EXPECT_EQ(plain.Next(), nullptr) << "an ended stream stays ended";

  Stream<int> failing(std::make_unique<Counter>(2, core::Error("bad record")), {});
  EXPECT_THAT(Drain(failing), ElementsAre(0, 1));
  EXPECT_THAT(failing.Err(), IsErrorWith("bad record"));

  Stream<int> failed = Stream<int>::Failed(core::Error("bad argument"));
  EXPECT_THAT(Drain(failed), ::testing::IsEmpty());
  EXPECT_THAT(failed.Err(), IsErrorWith("bad argument"));
}

TEST(Stream, NothingIsDeliveredOnceDone) {
  std::stop_source done;
  Stream<int> stream(std::make_unique<Counter>(5), done.get_token());
  EXPECT_THAT(stream.Next(), Pointee(0));
  done.request_stop();
  EXPECT_EQ(stream.Next(), nullptr);
  EXPECT_THAT(stream.Err(), IsError(ReaderReaped()));

  // A walk that has nothing more to deliver ends as it would have.
  std::stop_source closed;
  Stream<int> empty(std::make_unique<Counter>(0), closed.get_token());
  closed.request_stop();
  EXPECT_EQ(empty.Next(), nullptr);
  EXPECT_OK(empty.Err());
}

// The parts of a parallel source: each its values and, if it fails, its error;
// counts how many were cut.
class Parts {
 public:
  using Source = OrderedParallelSource<int>;
  struct Part {
    std::vector<int> values;
    std::optional<core::Error> err = std::nullopt;
    bool no_values_follow = false;
  };

  explicit Parts(std::vector<Part> parts, std::optional<core::Error> cut_err = std::nullopt)
      : parts_(std::move(parts)), cut_err_(std::move(cut_err)) {}

  // A stream of the parts on `threads` threads with `slots` slots.
  Stream<int> Open(int threads, std::size_t slots, std::stop_token done = {}) {
    while (arenas_.size() <= slots) arenas_.emplace_back();
    std::vector<Arena*> arenas;
    for (std::size_t i = 0; i <= slots; ++i) arenas.push_back(&arenas_[i]);
    auto plan = [this]() -> core::Result<Source::Cutter> {
      return [this]() -> core::Result<Source::Cut> {
        const std::size_t part = cuts_++;
        if (part == parts_.size()) {
          if (cut_err_) return std::unexpected(*cut_err_);
          return Source::Cut{};
        }
        return Source::Cut{
            [this, part](Arena&, std::vector<int>& out, bool& no_values_follow) -> core::Status {
              for (const int value : parts_[part].values) out.push_back(value);
              no_values_follow = parts_[part].no_values_follow;
              if (parts_[part].err) return std::unexpected(*parts_[part].err);
              return {};
            },
            part + 1 == parts_.size() && !cut_err_};
      };
    };
    return Stream<int>(std::make_unique<Source>(plan, threads, std::move(arenas), progress_, done), done);
  }

  std::size_t Cuts() const { return cuts_.load(); }
  std::uint64_t Progress() const { return progress_.load(); }

 private:
  std::vector<Part> parts_;
  std::optional<core::Error> cut_err_;
  std::deque<Arena> arenas_;
  std::atomic<std::size_t> cuts_{0};
  std::atomic<std::uint64_t> progress_{0};
};

TEST(OrderedParallelSource, DeliversInPartOrderUpToTheFirstFailure) {
  Parts failing({{{1, 2}}, {{3}, core::Error("range 2")}, {{4}, core::Error("range 3")}});
  Stream<int> stream = failing.Open(3, 4);
  EXPECT_THAT(Drain(stream), ElementsAre(1, 2, 3)) << "the failing part's values before its error";
  EXPECT_THAT(stream.Err(), IsErrorWith("range 2"));

  // One thread cuts no part after a failing one: two parts decoded, three values delivered.
  Parts one_thread({{{1, 2}}, {{3}, core::Error("range 2")}, {{4}}});
  Stream<int> serial = one_thread.Open(1, 2);
  EXPECT_THAT(Drain(serial), ElementsAre(1, 2, 3));
  EXPECT_THAT(serial.Err(), IsErrorWith("range 2"));
  EXPECT_EQ(one_thread.Cuts(), 2u);
  EXPECT_EQ(one_thread.Progress(), 2u + 3u);

  // A part that cannot be cut fails after the parts before it.
  Parts uncut({{{1}}, {{}}, {{2}}}, core::Error("record runs past the end"));
  Stream<int> cut_short = uncut.Open(2, 2);
  EXPECT_THAT(Drain(cut_short), ElementsAre(1, 2));
  EXPECT_THAT(cut_short.Err(), IsErrorWith("record runs past the end"));

  std::atomic<std::uint64_t> progress{0};
  Stream<int> unplanned(std::make_unique<Parts::Source>(
                            []() -> core::Result<Parts::Source::Cutter> { return core::fail("scan"); }, 2,
                            std::vector<Arena*>{nullptr}, progress, std::stop_token()),
                        {});
  EXPECT_EQ(unplanned.Next(), nullptr);
  EXPECT_THAT(unplanned.Err(), IsErrorWith("scan"));

  Parts none({});
  Stream<int> empty = none.Open(4, 8);
  EXPECT_EQ(empty.Next(), nullptr);
  EXPECT_OK(empty.Err());
}

TEST(OrderedParallelSource, CutsNoFurtherAheadThanItsSlots) {
  std::vector<Parts::Part> parts;
  for (int i = 0; i < 300; ++i) parts.push_back({{i}});
  Parts many(std::move(parts));
  Stream<int> stream = many.Open(4, 3);
  int expected = 0;
  while (auto value = stream.Next()) {
    ASSERT_EQ(*value, expected++);
    // While the consumer is at part v, parts v+1 and v+2 may be decoded.
    EXPECT_LE(many.Cuts(), static_cast<std::size_t>(*value) + 3);
  }
  EXPECT_OK(stream.Err());
  EXPECT_EQ(expected, 300);
}

TEST(OrderedParallelSource, StopsCuttingOnceDone) {
  std::vector<Parts::Part> parts(100, Parts::Part{{7, 7}});
  Parts many(std::move(parts));
  std::stop_source done;
  Stream<int> stream = many.Open(3, 2, done.get_token());
  EXPECT_THAT(stream.Next(), Pointee(7));
  done.request_stop();
  const std::size_t cut = many.Cuts();
  EXPECT_EQ(stream.Next(), nullptr);
  EXPECT_THAT(stream.Err(), IsError(ReaderReaped()));
  EXPECT_EQ(many.Cuts(), cut) << "no part cut after the reader was closed";

  // Closed once the last part is cut and delivered: the stream ends as it would have.
  Parts two({{{1}}, {{2}}});
  std::stop_source closed;
  Stream<int> whole = two.Open(2, 2, closed.get_token());
  EXPECT_THAT(whole.Next(), Pointee(1));
  EXPECT_THAT(whole.Next(), Pointee(2));
  closed.request_stop();
  EXPECT_EQ(whole.Next(), nullptr);
  EXPECT_OK(whole.Err());

  // Closed after the values of a part that no value follows, whatever became
  // of the empty parts after it: the stream has nothing left to deliver.
  Parts trailing({{{1}}, {{2}, std::nullopt, true}, {}, {}, {}});
  std::stop_source left;
  Stream<int> ended = trailing.Open(2, 2, left.get_token());
  EXPECT_THAT(ended.Next(), Pointee(1));
  EXPECT_THAT(ended.Next(), Pointee(2));
  left.request_stop();
  EXPECT_EQ(ended.Next(), nullptr);
  EXPECT_OK(ended.Err());
}

}  // namespace
}  // namespace rsf
