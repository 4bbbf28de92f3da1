#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "rsf/stream/arena.hpp"
#include "rsf/stream/stream.hpp"

namespace rsf {

// Decodes the parts of a file on several threads ahead of the consumer and
// delivers their values in part order.
//
// The threads cut the parts one after another as they become free (the cutter
// runs under the source's lock) and decode each into a slot of its own, with
// an arena for its bytes and its values' memory. At most one part per slot is
// cut ahead of the part being delivered, so the memory held is that of a few
// parts per thread, whatever the size of the file. A slot is reused once the
// consumer has asked for a value past its part, and so is its arena, unless
// the part had values: its arena is kept until the consumer has left a later
// part with values, so that the values of the last record stay valid while the
// parts after it, empty, are decoded, and after the end.
//
// A part's values are delivered once the whole part is decoded; a failing part
// ends the stream with its error after the values of the parts before it and
// those it made before it failed, and nothing after it is cut. A part may also
// say that no value follows it (the file's last record is in it): the stream
// then ends once its values are taken, without waiting for the parts after it.
// Once `done` is requested no part is cut any more; the parts already cut are
// still delivered, and if more would have followed, the stream ends with
// ReaderReaped(). The threads start at the first Produce() and are joined when
// the source is destroyed. `progress` counts every decoded part and the values
// of every part the consumer takes.
template <class T>
class OrderedParallelSource final : public ValueSource<T> {
 public:
  // Decodes one part: appends its values to `out`, their memory taken from
  // `memory`, which the calling thread fills; values appended before a failure
  // are delivered before it. Sets `no_values_follow` when no later part can
  // hold a value.
  using Task = std::function<core::Status(Arena& memory, std::vector<T>& out, bool& no_values_follow)>;
  struct Cut {
    Task task;          // none: no part is left
    bool last = false;  // no part follows this one
  };
  // The next part; called part after part, never twice at once.
  using Cutter = std::function<core::Result<Cut>()>;
  // Runs at the first Produce(), on the consumer's thread: how the parts are cut.
  using Plan = std::function<core::Result<Cutter>()>;

  // Asks for the memory of a value that the consumer will read soon: a value
  // was written on another thread, and the consumer's thread, which every
  // value passes, would otherwise wait for each of its cache lines in turn.
  using Prefetch = void (*)(const T& value);

  // `threads` decode into a slot per arena but one (at least two arenas). The
  // arenas must outlive every value delivered from them.
  OrderedParallelSource(Plan plan, int threads, std::vector<Arena*> arenas,
                        std::atomic<std::uint64_t>& progress, std::stop_token done,
                        Prefetch prefetch = nullptr)
      : plan_(std::move(plan)),
        threads_(threads),
        progress_(progress),
        prefetch_(prefetch),
        slots_(arenas.size() - 1),
        free_(std::move(arenas)) {
    on_done_.emplace(std::move(done), [this] {
      std::lock_guard lock(mu_);
      stopping_ = true;
      room_.notify_all();
      ready_.notify_all();
    });
  }

  ~OrderedParallelSource() override {
    on_done_.reset();
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    room_.notify_all();
    workers_.clear();  // joins
  }

  OrderedParallelSource(const OrderedParallelSource&) = delete;
  OrderedParallelSource& operator=(const OrderedParallelSource&) = delete;

  core::Result<T*> Produce() override {
    if (plan_) {
      CORE_ASSIGN_OR_RETURN(cutter_, std::exchange(plan_, nullptr)());
      for (int i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
    }
    while (true) {
      if (holding_) {
        Slot& held = slot(delivered_);
        if (next_ < held.values.size()) {
          // The values further ahead first, then what they point to.
          if (next_ + 2 * kPrefetchAhead < held.values.size()) {
            const auto* ahead = reinterpret_cast<const char*>(&held.values[next_ + 2 * kPrefetchAhead]);
            for (std::size_t line = 0; line < sizeof(T); line += 64) __builtin_prefetch(ahead + line);
          }
          if (prefetch_ != nullptr && next_ + kPrefetchAhead < held.values.size()) {
            prefetch_(held.values[next_ + kPrefetchAhead]);
          }
          return &held.values[next_++];
        }
        if (!held.status) return std::unexpected(held.status.error());
        if (held.no_values_follow) return nullptr;
      }
      std::unique_lock lock(mu_);
      if (std::exchange(holding_, false)) {
        Slot& left = slot(delivered_++);
        left.ready = false;  // free for the part one window ahead
        Arena* const released = left.values.empty() ? left.arena : std::exchange(kept_, left.arena);
        if (released != nullptr) free_.push_back(released);
        left.arena = nullptr;
        room_.notify_one();
      }
      ready_.wait(lock, [&] {
        return slot(delivered_).ready || (delivered_ == cut_ && (cutting_done_ || stopping_));
      });
      Slot& current = slot(delivered_);
      if (!current.ready) {
        if (cutting_done_) return nullptr;
        return std::unexpected(ReaderReaped());
      }
      holding_ = true;
      next_ = 0;
      // The part's values count as delivered when it is taken: one atomic add
      // per part rather than per value.
      progress_.fetch_add(current.values.size(), std::memory_order_relaxed);
    }
  }

 private:
  struct Slot {
    Arena* arena = nullptr;
    std::vector<T> values;
    core::Status status;
    bool no_values_follow = false;
    bool ready = false;  // decoded, not yet left by the consumer
  };

  // How many values ahead of the one delivered a value's memory is asked for.
  static constexpr std::size_t kPrefetchAhead = 8;

  // The slot of part `part`: parts are never cut further ahead than there are slots.
  Slot& slot(std::size_t part) { return slots_[part % slots_.size()]; }

  // A thread: cuts the next part when there is room, decodes it, publishes it.
  void work() {
    std::unique_lock lock(mu_);
    while (true) {
      room_.wait(lock, [&] { return stopping_ || cutting_done_ || cut_ < delivered_ + slots_.size(); });
      if (stopping_ || cutting_done_) return;
      const std::size_t part = cut_;
      Slot& target = slot(part);
      core::Result<Cut> cut = cutter_();
      if (cut && !cut->task) {
        endCutting();
        return;
      }
      ++cut_;
      if (!cut) {
        target.values.clear();
        publish(target, part, std::unexpected(std::move(cut).error()), false);
        continue;
      }
      if (cut->last) endCutting();
      target.arena = free_.back();
      free_.pop_back();
      lock.unlock();
      target.values.clear();
      target.arena->Reset();
      bool no_values_follow = false;
      core::Status status = [&] {
        Arena::Filling filling(*target.arena);
        return cut->task(*target.arena, target.values, no_values_follow);
      }();
      progress_.fetch_add(1, std::memory_order_relaxed);
      lock.lock();
      publish(target, part, std::move(status), no_values_follow);
    }
  }

  // Under the lock.
  void endCutting() {
    cutting_done_ = true;
    room_.notify_all();
    ready_.notify_one();
  }

  // Under the lock: the part is decoded; after a failing one, or one that no
  // value follows, no part is needed.
  void publish(Slot& target, std::size_t part, core::Status status, bool no_values_follow) {
    target.status = std::move(status);
    target.no_values_follow = no_values_follow;
    target.ready = true;
    if (!target.status || no_values_follow) endCutting();
    if (part == delivered_) ready_.notify_one();
  }

  Plan plan_;
  Cutter cutter_;
  const int threads_;
  std::atomic<std::uint64_t>& progress_;
  const Prefetch prefetch_;

  std::mutex mu_;
  std::condition_variable room_;   // a slot was freed, or cutting ended
  std::condition_variable ready_;  // the part to deliver was decoded, or cutting ended
  std::vector<Slot> slots_;
  std::vector<Arena*> free_;   // the arenas of no slot
  Arena* kept_ = nullptr;      // the arena of the last part left that had values
  std::size_t cut_ = 0;        // parts cut
  std::size_t delivered_ = 0;  // parts the consumer has left
  bool cutting_done_ = false;
  bool stopping_ = false;

  // The consumer's side.
  bool holding_ = false;  // the consumer reads the values of part delivered_
  std::size_t next_ = 0;  // the next of its values

  std::vector<std::jthread> workers_;
  std::optional<std::stop_callback<std::function<void()>>> on_done_;
};

}  // namespace rsf
