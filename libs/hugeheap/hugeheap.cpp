#include "hugeheap/hugeheap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace hugeheap {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// Below glibc's default mmap threshold (128 KiB), so the heap serves it.
constexpr std::size_t kProbe = std::size_t{96} << 10;
// Room below the first advised huge page for a probe and the chunk headers the
// allocator writes around it.
constexpr std::size_t kLead = std::size_t{128} << 10;

std::uintptr_t heapEnd() {
  return reinterpret_cast<std::uintptr_t>(::sbrk(0));
}

}  // namespace

bool Reserve(std::size_t pad) {
  if (pad > INT_MAX || ::mallopt(M_TOP_PAD, static_cast<int>(pad)) != 1) return false;
  // The heap's growth starts just below a huge page boundary: the break moves
  // up to there, and the allocator, finding its top no longer at the break,
  // continues from there. What the probes below write lies under the
  // boundary, so every huge page above it is first touched after the advice;
  // otherwise the heap would first fill up to 2 MiB of 4 KiB pages, each one
  // a fault. The pages passed over are never touched.
  const std::uintptr_t unaligned = heapEnd();
  const std::uintptr_t boundary = (unaligned + kLead + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t start = boundary - kLead;
  if (start != unaligned && ::sbrk(static_cast<intptr_t>(start - unaligned)) == reinterpret_cast<void*>(-1)) {
    return false;
  }
  // The pad applies from the heap's next growth on: requests that the free
  // memory at its top cannot hold make it grow now (a few at most, as the
  // default pad is 128 KiB).
  std::array<void*, 4> probes{};
  for (void*& probe : probes) {
    if (heapEnd() != start) break;
    probe = std::malloc(kProbe);
  }
  const std::uintptr_t end = heapEnd();
  for (void* probe : probes) std::free(probe);
  const std::uintptr_t last = end & ~(kHugePage - 1);
  return last > boundary && ::madvise(reinterpret_cast<void*>(boundary), last - boundary, MADV_HUGEPAGE) == 0;
}

}  // namespace hugeheap
