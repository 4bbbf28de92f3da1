#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory_resource>

namespace rsf {

// Memory for one part of a parallel stream: the part's bytes and its values'
// lists, handed out by bumping a pointer and given back all at once. Reset()
// forgets what was allocated but keeps the blocks, so that part after part
// reuses memory that is already mapped and likely still in the cache.
//
// Only the thread that fills the arena (while a Filling of it lives) bumps the
// pointer. Any other allocation, such as a consumer growing or assigning to a
// delivered value's list, comes from the heap and goes back to it, so that it
// never takes memory that the arena hands out again. Deallocating arena memory
// does nothing; deallocating is safe from any thread at any time before the
// arena is destroyed.
class Arena final : public std::pmr::memory_resource {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() override;

  // The thread that creates it fills `arena` until it is destroyed.
  class Filling {
   public:
    explicit Filling(Arena& arena);
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;
    ~Filling();

   private:
    const Arena* previous_;
  };

  // Everything allocated so far may be handed out again. Only while no Filling
  // of the arena lives.
  void Reset() {
    current_ = 0;
    used_ = 0;
  }

 private:
  // Block i holds kFirstBlock << i bytes; blocks are mapped when first needed,
  // so that a part of any size takes few of them.
  static constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
  static constexpr std::size_t kBlocks = 40;
  static constexpr std::size_t blockSize(std::size_t i) { return kFirstBlock << i; }

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  // Out of line, so that the common case saves no registers: maps blocks as needed.
  [[gnu::noinline]] void* allocateFromLaterBlocks(std::size_t bytes, std::size_t alignment);
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  // Whether p lies in one of the blocks.
  bool owns(const void* p) const;

  // Written only by the filling thread; read by any thread that deallocates.
  std::array<std::atomic<std::byte*>, kBlocks> blocks_{};
  std::atomic<std::size_t> made_{0};  // one past the highest block made
  std::size_t current_ = 0;           // the block that allocations come from
  std::size_t used_ = 0;              // bytes taken from it
};

}  // namespace rsf
