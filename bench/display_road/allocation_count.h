#pragma once
// Counts of this process's heap allocations (malloc and its relatives, operator new through them), for
// the allocations a road makes per frame. The counting allocator is linked into bench_display_road
// only; it forwards to the C library's.
#include <cstdint>

namespace bench_road {

struct allocation_counts {
  uint64_t calls = 0;
  uint64_t large_calls = 0;  // of at least large_allocation bytes: a frame's worth, or a good part of one
  uint64_t bytes = 0;
};

inline constexpr uint64_t large_allocation = 1u << 20;

allocation_counts read_allocation_counts();

}  // namespace bench_road
