#include "rsf/stream/arena.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <thread>
#include <vector>

namespace rsf {
namespace {

// Whether [p, p + n) and [q, q + m) share a byte.
bool Overlap(const void* p, std::size_t n, const void* q, std::size_t m) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const auto b = reinterpret_cast<std::uintptr_t>(q);
  return a < b + m && b < a + n;
}

TEST(Arena, ReusesItsMemoryPartAfterPart) {
  Arena arena;
  std::vector<void*> first;
  {
    Arena::Filling filling(arena);
    for (const std::size_t size : {std::size_t{10}, std::size_t{100'000}, std::size_t{3}}) {
      first.push_back(arena.allocate(size, 8));
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first[2]) % 8, 0u);
    EXPECT_FALSE(Overlap(first[0], 10, first[1], 100'000));
  }
  arena.Reset();
  Arena::Filling filling(arena);
  EXPECT_EQ(arena.allocate(10, 8), first[0]) << "the same memory, part after part";
  void* large = arena.allocate(std::size_t{64} << 20, 64);  // larger than any block so far
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large) % 64, 0u);
}

// A delivered value's list that the consumer changes after its part's arena was
// reused: the change takes memory of its own, never the arena's.
TEST(Arena, ListsChangedOffTheFillingThreadKeepTheirOwnMemory) {
  Arena arena;
  std::pmr::vector<std::int64_t> delivered(&arena);
  std::thread([&] {
    Arena::Filling filling(arena);
    delivered.assign({1, 2, 3});
  }).join();

  // The consumer grows the list and assigns another to it.
  delivered.resize(1000, 7);
  std::pmr::vector<std::int64_t> other({4, 5});
  std::pmr::vector<std::int64_t> assigned(&arena);
  assigned = other;

  // The arena is reset and filled again, to the brim of its first blocks.
  arena.Reset();
  std::thread([&] {
    Arena::Filling filling(arena);
    for (int i = 0; i < 64; ++i) {
      void* p = arena.allocate(4096, 8);
      EXPECT_FALSE(Overlap(p, 4096, delivered.data(), delivered.size() * sizeof(std::int64_t)));
      EXPECT_FALSE(Overlap(p, 4096, assigned.data(), assigned.size() * sizeof(std::int64_t)));
    }
  }).join();
  EXPECT_EQ(delivered.front(), 1);
  EXPECT_EQ(delivered.back(), 7);
  EXPECT_EQ(assigned, other);
}

}  // namespace
}  // namespace rsf
