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
// the slot's arena for its bytes and its values' memory. At most one part per
// slot is cut ahead of the part being delivered, so the memory held is that of
// a few parts per thread, whatever the size of the file; a slot, and its arena,
// is reused once the consumer has asked for a value past its part.
//
// A part's values are delivered once the whole part is decoded; a failing part
// ends the stream with its error after the values of the parts before it and
// those it made before it failed, and nothing after it is cut. Once `done` is requested no part is
// cut any more; the parts already cut are still delivered, and if more would
// have followed, the stream ends with ReaderReaped(). The threads start at the
// first Produce() and are joined when the source is destroyed. `progress` counts
// every decoded part and every delivered value.
template <class T>
class OrderedParallelSource final : public ValueSource<T> {
 public:
  // Decodes one part: appends its values to `out`, their memory taken from
  // `memory`, which the calling thread fills; values appended before a failure
  // are delivered before it.
  using Task = std::function<core::Status(Arena& memory, std::vector<T>& out)>;
  struct Cut {
    Task task;          // none: no part is left
    bool last = false;  // no part follows this one
  };
  // The next part; called part after part, never twice at once.
  using Cutter = std::function<core::Result<Cut>()>;
  // Runs at the first Produce(), on the consumer's thread: how the parts are cut.
  using Plan = std::function<core::Result<Cutter>()>;

  // `threads` decode; one slot per arena. The arenas must outlive every value
  // delivered from them.
  OrderedParallelSource(Plan plan, int threads, std::vector<Arena*> arenas,
                        std::atomic<std::uint64_t>& progress, std::stop_token done)
      : plan_(std::move(plan)), threads_(threads), progress_(progress), slots_(arenas.size()) {
    for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].arena = arenas[i];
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

  core::Result<std::optional<T>> Produce() override {
    if (plan_) {
      CORE_ASSIGN_OR_RETURN(cutter_, std::exchange(plan_, nullptr)());
      for (int i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
    }
    while (true) {
      if (holding_) {
        Slot& held = slot(delivered_);
        if (next_ < held.values.size()) {
          progress_.fetch_add(1, std::memory_order_relaxed);
          // Built in place: every move of a value is paid on the consumer's thread.
          return core::Result<std::optional<T>>(std::in_place, std::in_place,
                                                std::move(held.values[next_++]));
        }
        if (!held.status) return std::unexpected(held.status.error());
      }
      std::unique_lock lock(mu_);
      if (std::exchange(holding_, false)) {
        slot(delivered_++).ready = false;  // free for the part one window ahead
        room_.notify_one();
      }
      ready_.wait(lock, [&] {
        return slot(delivered_).ready || (delivered_ == cut_ && (cutting_done_ || stopping_));
      });
      Slot& current = slot(delivered_);
      if (!current.ready) {
        if (cutting_done_) return std::nullopt;
        return std::unexpected(ReaderReaped());
      }
      holding_ = true;
      next_ = 0;
    }
  }

 private:
  struct Slot {
    Arena* arena = nullptr;
    std::vector<T> values;
    core::Status status;
    bool ready = false;  // decoded, not yet left by the consumer
  };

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
        publish(target, part, std::unexpected(std::move(cut).error()));
        continue;
      }
      if (cut->last) endCutting();
      lock.unlock();
      target.values.clear();
      target.arena->Reset();
      core::Status status = [&] {
        Arena::Filling filling(*target.arena);
        return cut->task(*target.arena, target.values);
      }();
      progress_.fetch_add(1, std::memory_order_relaxed);
      lock.lock();
      publish(target, part, std::move(status));
    }
  }

  // Under the lock.
  void endCutting() {
    cutting_done_ = true;
    room_.notify_all();
    ready_.notify_one();
  }

  // Under the lock: the part is decoded; after a failing one no part is needed.
  void publish(Slot& target, std::size_t part, core::Status status) {
    target.status = std::move(status);
    target.ready = true;
    if (!target.status) endCutting();
    if (part == delivered_) ready_.notify_one();
  }

  Plan plan_;
  Cutter cutter_;
  const int threads_;
  std::atomic<std::uint64_t>& progress_;

  std::mutex mu_;
  std::condition_variable room_;   // a slot was freed, or cutting ended
  std::condition_variable ready_;  // the part to deliver was decoded, or cutting ended
  std::vector<Slot> slots_;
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
