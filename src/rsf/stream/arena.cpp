#include "rsf/stream/arena.hpp"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace rsf {

namespace {

// The arena that this thread fills, if any.
thread_local const Arena* filling = nullptr;

}  // namespace

Arena::Filling::Filling(Arena& arena) : previous_(std::exchange(filling, &arena)) {}

Arena::Filling::~Filling() {
  filling = previous_;
}

Arena::~Arena() {
  for (std::atomic<std::byte*>& block : blocks_) delete[] block.load(std::memory_order_relaxed);
}

void* Arena::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (filling != this) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  for (; current_ < kBlocks; ++current_, used_ = 0) {
    const std::size_t size = blockSize(current_);
    if (size < bytes + alignment) continue;  // too small even when empty
    std::byte* data = blocks_[current_].load(std::memory_order_relaxed);
    if (data == nullptr) {
      data = new std::byte[size];
      blocks_[current_].store(data, std::memory_order_release);
      if (made_.load(std::memory_order_relaxed) <= current_)
        made_.store(current_ + 1, std::memory_order_release);
    }
    void* at = data + used_;
    std::size_t space = size - used_;
    if (std::align(alignment, bytes, at, space) != nullptr) {
      used_ = size - space + bytes;
      return at;
    }
  }
  throw std::bad_alloc();
}

void Arena::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  if (!owns(p)) std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
}

bool Arena::owns(const void* p) const {
  // Compared as addresses: the pointer may belong to no block at all.
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::size_t made = made_.load(std::memory_order_acquire);
  // The largest blocks first: they hold most of what a part allocates.
  for (std::size_t i = made; i-- > 0;) {
    const std::byte* data = blocks_[i].load(std::memory_order_acquire);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    if (data != nullptr && at >= begin && at - begin < blockSize(i)) return true;
  }
  return false;
}

}  // namespace rsf
