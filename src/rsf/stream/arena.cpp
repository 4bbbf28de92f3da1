#include "rsf/stream/arena.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace rsf {

namespace {

// The arena that this thread fills, if any.
thread_local const Arena* filling = nullptr;

// The size of a transparent huge page on x86-64 and most arm64 kernels.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A block of `size` bytes, a multiple of the page size, mapped on its own. One
// of at least a huge page is aligned to one and asked to be backed by huge
// pages: a stream's arenas take tens of MiB of fresh memory at once, and on a
// virtual machine every first touch of a 4 KiB page costs microseconds, long
// enough for the consumer to wait many milliseconds for the first parts.
// (Without huge pages, the advice does nothing.)
std::byte* mapBlock(std::size_t size) {
  const std::size_t slack = size >= kHugePage ? kHugePage : 0;
  void* mapped = ::mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* begin = static_cast<std::byte*>(mapped);
  if (slack == 0) return begin;
  const std::size_t lead = (kHugePage - reinterpret_cast<std::uintptr_t>(begin) % kHugePage) % kHugePage;
  if (lead > 0) ::munmap(begin, lead);
  ::munmap(begin + lead + size, slack - lead);  // lead < slack
  ::madvise(begin + lead, size, MADV_HUGEPAGE);
  return begin + lead;
}

}  // namespace

Arena::Filling::Filling(Arena& arena) : previous_(std::exchange(filling, &arena)) {}

Arena::Filling::~Filling() {
  filling = previous_;
}

Arena::~Arena() {
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (std::byte* data = blocks_[i].load(std::memory_order_relaxed)) ::munmap(data, blockSize(i));
  }
}

void* Arena::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (filling != this) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  // Most allocations fit in the current block: bump the pointer.
  if (current_ < kBlocks) {
    if (std::byte* data = blocks_[current_].load(std::memory_order_relaxed)) {
      const auto begin = reinterpret_cast<std::uintptr_t>(data);
      const std::uintptr_t at = (begin + used_ + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
      if (at - begin + bytes <= blockSize(current_)) {
        used_ = at - begin + bytes;
        return reinterpret_cast<void*>(at);
      }
    }
  }
  return allocateFromLaterBlocks(bytes, alignment);
}

void* Arena::allocateFromLaterBlocks(std::size_t bytes, std::size_t alignment) {
  for (; current_ < kBlocks; ++current_, used_ = 0) {
    const std::size_t size = blockSize(current_);
    if (size < bytes + alignment) continue;  // too small even when empty
    std::byte* data = blocks_[current_].load(std::memory_order_relaxed);
    if (data == nullptr) {
      data = mapBlock(size);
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
